// Message commands:
//   `message [OPTIONS] OPERATION [TEXT|ID ARG]` sends one report through the
//       message routing. OPTIONS: --kind=N (launch kind, 0 by default),
//       --disabled (messages_enabled false), --service=SOURCE (service mode
//       with an event source of that name), --last-error=N (the thread's
//       last error just before the report; the system's text for it is
//       printed as `system_text`, escaped). OPERATIONS: info, error,
//       system_error, reason (TEXT as the value of "%s"); numbered_info,
//       numbered_error, numbered_reason (message ID with ARG for its "%s").
//       Repeated TEXT: `@N:C` stands for N characters C.
//   `box NAME TEXT` shows one of the eight boxes (an owned one with a null
//       owner) and prints its `result`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/boxes.h"
#include "launcher/config.h"
#include "launcher/messages.h"
#include "tests/probe/probe.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: message [--kind=N] [--disabled] [--service=SOURCE] [--last-error=N] "
                         "OPERATION [TEXT | ID ARG]\n");
    return 2;
}

int probe_message(int argc, char** argv) {
    bool set_error = false;
    DWORD error_code = 0;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* option = argv[i];
        if (std::strncmp(option, "--kind=", 7) == 0) {
            config.launch_kind = std::atoi(option + 7);
        } else if (std::strcmp(option, "--disabled") == 0) {
            messages_enabled = false;
        } else if (std::strncmp(option, "--service=", 10) == 0) {
            config.service_mode = true;
            event_source = os::register_event_source(option + 10);
        } else if (std::strncmp(option, "--last-error=", 13) == 0) {
            set_error = true;
            error_code = std::strtoul(option + 13, nullptr, 0);
        } else {
            return usage();
        }
    }
    if (i >= argc) return usage();
    for (std::uint32_t id = first_message_id; id <= last_message_id; id += 16)
        config.set_message(id, load_resource_string(id));

    std::string operation = argv[i];
    std::string text = i + 1 < argc ? probe_repeated(argv[i + 1]) : std::string();
    std::uint32_t id = i + 1 < argc ? std::strtoul(argv[i + 1], nullptr, 10) : 0;
    std::string argument = i + 2 < argc ? probe_repeated(argv[i + 2]) : std::string();
    if (set_error) {
        char system_text[8192];
        if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error_code,
                           LANG_USER_DEFAULT, system_text, sizeof system_text, nullptr) == 0)
            system_text[0] = '\0';
        probe_print("system_text", probe_escaped(system_text));
        SetLastError(error_code);
    }
    if (operation == "info")
        show_info("%s", text.c_str());
    else if (operation == "error")
        show_error("%s", text.c_str());
    else if (operation == "system_error")
        show_last_system_error();
    else if (operation == "reason")
        show_error_with_reason("%s", text.c_str());
    else if (operation == "numbered_info")
        show_message_info(id, argument.c_str());
    else if (operation == "numbered_error")
        show_message_error(id, argument.c_str());
    else if (operation == "numbered_reason")
        show_message_with_reason(id, argument.c_str());
    else
        return usage();
    return 0;
}

int probe_box(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: box NAME TEXT\n");
        return 2;
    }
    std::string name = argv[1];
    std::string text = probe_repeated(argv[2]);
    const char* t = text.c_str();
    int result;
    if (name == "ask_question_unowned")
        result = ask_question_unowned("%s", t);
    else if (name == "ask_question")
        result = ask_question(nullptr, "%s", t);
    else if (name == "info_box")
        result = info_box("%s", t);
    else if (name == "info_box_owned")
        result = info_box_owned(nullptr, "%s", t);
    else if (name == "warning_box")
        result = warning_box("%s", t);
    else if (name == "warning_box_owned")
        result = warning_box_owned(nullptr, "%s", t);
    else if (name == "error_box")
        result = error_box("%s", t);
    else if (name == "error_box_owned")
        result = error_box_owned(nullptr, "%s", t);
    else
        return 2;
    probe_print("result", std::to_string(result));
    return 0;
}

probe_registration message_registration("message", probe_message);
probe_registration box_registration("box", probe_box);

}  // namespace
