/*
 * Runs one named test command. Each probe file's static probe_registration puts a name and
 * function into a shared map before main runs; main picks the command by its first argument and
 * hands over the remaining arguments, with the command name as argv[0]. The helpers give every
 * command one output format, flushed name=value lines, plus escaping, @N:C repetition, polling for
 * the library's first call and holding on a file.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tests/probe/probe.h"

// A function-local static is built on first use, so registrations from other files work whatever
// order their static initialisers run in.
std::map<std::string, probe_command>& probe_commands() {
    static std::map<std::string, probe_command> commands;
    return commands;
}

probe_registration::probe_registration(const char* name, probe_command command) {
    // A second registration under the same name replaces the first.
    probe_commands()[name] = command;
}

void probe_print(const char* name, const std::string& value) {
    std::printf("%s=%s\n", name, value.c_str());
    // Flushing each line keeps it when a hook later ends the process through ExitProcess.
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc < 2 || probe_commands().count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: tessaly-probe COMMAND [ARGS]\ncommands:");
        for (auto& entry : probe_commands()) std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // Passing argv + 1 makes the command name argv[0], so each command parses from index 1.
    return probe_commands()[argv[1]](argc - 1, argv + 1);
}

// Tab, CR, LF and backslash become two-character sequences, so "a\tb" prints as a, backslash, t, b
// on one line; other characters pass through.
std::string probe_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

// "@3:x" gives "xxx"; exactly one character must follow the colon, so "@3:xy" or plain text comes
// back unchanged.
std::string probe_repeated(const char* text) {
    if (text[0] == '@') {
        char* rest = nullptr;
        unsigned long count = std::strtoul(text + 1, &rest, 10);
        if (rest != nullptr && rest[0] == ':' && rest[1] != '\0' && rest[2] == '\0')
            return std::string(count, rest[1]);
    }
    return text;
}

std::string probe_unescaped(const char* text) {
    // A text starting with '@' goes only through repetition; no escapes are decoded in it.
    if (text[0] == '@') return probe_repeated(text);
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\' && (p[1] == 'n' || p[1] == 'r' || p[1] == '\\')) {
            ++p;
            out += *p == 'n' ? '\n' : *p == 'r' ? '\r' : '\\';
        } else {
            out += *p;
        }
    }
    return out;
}

// Returns false only when the library lacks the export; a timeout still returns true.
bool probe_wait_for_first_call(void* library) {
    using waiting_function = int (*)();
    auto waiting = reinterpret_cast<waiting_function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "standin_waiting_for_stop")));
    if (waiting == nullptr) {
        std::fprintf(stderr, "the runtime has no standin_waiting_for_stop\n");
        return false;
    }
    // Polls every 5 ms until the export reports nonzero or about probe_answer_ms has passed.
    for (unsigned waited = 0; !waiting() && waited < probe_answer_ms; waited += 5) Sleep(5);
    return true;
}

void probe_hold_until_released(int limit_ms) {
    probe_print("holding", "1");
    const char* file = std::getenv("TESSALY_PROBE_HOLD_FILE");
    // With no hold file named, the hold ends at once, after printing holding=1.
    if (file == nullptr || *file == '\0') return;
    // Waits in 20 ms steps until the file exists or limit_ms has elapsed.
    for (int waited = 0; waited < limit_ms; waited += 20) {
        if (GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES) return;
        Sleep(20);
    }
}
