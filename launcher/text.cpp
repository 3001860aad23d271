#include "launcher/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void string_builder_append(string_builder* builder, const char* piece) {
    if (piece != nullptr) string_builder_append_span(builder, piece, std::strlen(piece));
}

void string_builder_append_span(string_builder* builder, const char* piece, std::size_t n) {
    if (n == 0) return;
    if (n > static_cast<std::size_t>(INT32_MAX / 4) - 1024) return;  // cannot be held
    std::int32_t step = static_cast<std::int32_t>(4 * n) > 1024 ? static_cast<std::int32_t>(4 * n) : 1024;
    if (builder->text == nullptr) {
        char* text = static_cast<char*>(std::calloc(static_cast<std::size_t>(step), 1));
        if (text == nullptr) return;
        builder->text = text;
        builder->capacity = step;
        builder->length = 0;
    } else if (static_cast<std::int64_t>(builder->length) + static_cast<std::int64_t>(n) >
               builder->capacity - 1) {
        if (builder->capacity > INT32_MAX - step) return;
        std::int32_t capacity = builder->capacity + step;
        char* text = static_cast<char*>(std::realloc(builder->text, static_cast<std::size_t>(capacity)));
        if (text == nullptr) return;  // the builder keeps what it had
        builder->text = text;
        builder->capacity = capacity;
    }
    std::memcpy(builder->text + builder->length, piece, n);
    builder->length += static_cast<std::int32_t>(n);
    builder->text[builder->length] = '\0';
}

void string_builder_free(string_builder* builder) {
    std::free(builder->text);
    builder->text = nullptr;
    builder->length = 0;
    builder->capacity = 0;
}

namespace {

// One walk of the splitter's rules; `emit` receives each item's raw span.
template <typename Emit>
void walk_arguments(const char* text, Emit emit) {
    std::size_t length = std::strlen(text);
    if (length == 0) return;
    std::size_t start = 0;
    // Leading blanks go, but never the last character: a text of blanks
    // only still gives one (empty) item.
    while (start + 1 < length && text[start] == ' ') ++start;
    bool quoted = false;
    std::size_t item = start;
    for (std::size_t i = start; i < length; ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ' ' && !quoted) {
            emit(text + item, i - item);
            item = i + 1;
        }
    }
    if (text[length - 1] != ' ') emit(text + item, length - item);
}

char* copy_item(const char* span, std::size_t n) {
    if (n > 0 && span[0] == '"') {  // loses its first and its last character
        span += 1;
        n = n >= 2 ? n - 2 : 0;
    }
    char* item = static_cast<char*>(std::malloc(n + 1));
    if (item == nullptr) return nullptr;
    std::memcpy(item, span, n);
    item[n] = '\0';
    return item;
}

}  // namespace

argument_list split_arguments(const char* text, bool reserve_first) {
    argument_list list;
    if (text == nullptr || *text == '\0') return list;
    std::int32_t count = reserve_first ? 1 : 0;
    walk_arguments(text, [&](const char*, std::size_t) { ++count; });
    if (count == 0) return list;
    char** items = static_cast<char**>(std::calloc(static_cast<std::size_t>(count), sizeof(char*)));
    if (items == nullptr) return list;
    std::int32_t slot = reserve_first ? 1 : 0;
    walk_arguments(text, [&](const char* span, std::size_t n) {
        char* item = copy_item(span, n);
        items[slot++] = item != nullptr ? item : const_cast<char*>("");
    });
    list.count = count;
    list.items = items;
    return list;
}

char* next_token(char* text, const char* delimiters, char** cursor) {
    if (text == nullptr || (*cursor != nullptr && **cursor == '\0')) {
        *cursor = nullptr;
        return nullptr;
    }
    char* p = *cursor != nullptr ? *cursor : text;
    while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
    if (*p == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    char* token = p;
    while (*p != '\0' && std::strchr(delimiters, *p) == nullptr) ++p;
    if (*p != '\0') {
        *p = '\0';
        *cursor = p + 1;
    } else {
        *cursor = p;
    }
    return token;
}
