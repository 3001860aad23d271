#include "launcher/boxes.h"

#include <cstdarg>

#include "launcher/format.h"

namespace {

constexpr std::size_t box_text_size = 8192;
constexpr std::size_t question_text_size = 1024;

int show_box(os::handle owner, const char* title, std::uint32_t flags, char* text, std::size_t size,
             const char* format, va_list args) {
    vformat_into(text, size, format, args);
    return os::message_box(owner, text, title, flags);
}

}  // namespace

#define DEFINE_BOX(name, title, flags, size)                                      \
    int name(const char* format, ...) {                                           \
        char text[size];                                                          \
        va_list args;                                                             \
        va_start(args, format);                                                   \
        int result = show_box(nullptr, title, flags, text, size, format, args);   \
        va_end(args);                                                             \
        return result;                                                            \
    }
#define DEFINE_OWNED_BOX(name, title, flags, size)                                \
    int name(os::handle owner, const char* format, ...) {                         \
        char text[size];                                                          \
        va_list args;                                                             \
        va_start(args, format);                                                   \
        int result = show_box(owner, title, flags, text, size, format, args);     \
        va_end(args);                                                             \
        return result;                                                            \
    }

DEFINE_BOX(ask_question_unowned, "Question", box_question, box_text_size)
DEFINE_OWNED_BOX(ask_question, "Question", box_question, question_text_size)
DEFINE_BOX(info_box, "Information", box_information, box_text_size)
DEFINE_OWNED_BOX(info_box_owned, "Information", box_information, box_text_size)
DEFINE_BOX(warning_box, "Warning", box_warning, box_text_size)
DEFINE_OWNED_BOX(warning_box_owned, "Warning", box_warning, box_text_size)
DEFINE_BOX(error_box, "Error", box_error, box_text_size)
DEFINE_OWNED_BOX(error_box_owned, "Error", box_error, box_text_size)

long centered_origin(long screen, long size) { return (screen - size) / 2; }

void center_window(os::handle window) {
    os::rect r;
    if (!os::window_rect(window, &r)) return;
    long width = r.right - r.left;
    long height = r.bottom - r.top;
    long screen_width = 0, screen_height = 0;
    os::screen_size(&screen_width, &screen_height);
    os::move_window(window, centered_origin(screen_width, width), centered_origin(screen_height, height),
                    width, height);
}
