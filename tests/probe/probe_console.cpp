// `console [--kind=K] [--service] [--stdout=N] [--stderr=N] [--show]
// [--quit]`: leaves the probe's own console (FreeConsole), sets the
// configuration (Windows 9x as GetVersionExA reports it) and runs
// set_up_console. Its lines go to the standard output the probe was started
// with, whatever set_up_console reopened: `windows_9x`, `result`, `pid`,
// `console` (a console window exists), `visible`, `title`, `hook` (1 when
// installed), `hook_error` (the last error after set-up), `stdin_console`,
// `stdout_console`, `stderr_console` (the C streams reach a console) and
// `echo` (1 when a text printed to stdout is read back from the console's
// screen). With --quit the message hook is then given a peeked and a
// removed WM_QUIT: `console_after_peek`, `console_after_remove`.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/config.h"
#include "launcher/console_setup.h"
#include "tests/probe/probe.h"

namespace {

HANDLE results = nullptr;

void result(const char* name, const std::string& value) {
    std::string line = std::string(name) + "=" + value + "\r\n";
    DWORD written = 0;
    WriteFile(results, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string flag(bool value) { return value ? "1" : "0"; }

bool is_console_stream(FILE* stream) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // "a" opens the console for writing only, which GetConsoleMode refuses.
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

bool screen_holds(const char* text) {
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    bool found = false;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        DWORD length = static_cast<DWORD>(info.dwSize.X) * (info.dwCursorPosition.Y + 1);
        std::string screen(length, '\0');
        DWORD read = 0;
        if (ReadConsoleOutputCharacterA(out, &screen[0], length, COORD{0, 0}, &read))
            found = screen.find(text) != std::string::npos;
    }
    CloseHandle(out);
    return found;
}

bool reports_windows_9x() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

std::intptr_t give_quit(WPARAM removal) {
    MSG message{};
    message.message = WM_QUIT;
    return console_message_hook(HC_ACTION, removal, reinterpret_cast<LPARAM>(&message));
}

int probe_console(int argc, char** argv) {
    bool quit = false;
    config.launch_kind = launch_kind_windowed;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--kind=", 7) == 0)
            config.launch_kind = std::atoi(a + 7);
        else if (std::strcmp(a, "--service") == 0)
            config.service_mode = true;
        else if (std::strncmp(a, "--stdout=", 9) == 0)
            config.stdout_mode = std::atoi(a + 9);
        else if (std::strncmp(a, "--stderr=", 9) == 0)
            config.stderr_mode = std::atoi(a + 9);
        else if (std::strcmp(a, "--show") == 0)
            config.show_console = true;
        else if (std::strcmp(a, "--quit") == 0)
            quit = true;
        else {
            std::fprintf(stderr, "usage: console [--kind=K] [--service] [--stdout=N] [--stderr=N] [--show] [--quit]\n");
            return 2;
        }
    }
    // Reopening the streams replaces the standard handles: the results go
    // through a copy of the one the probe was started with.
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &results, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // Start as the windowed kind and a service do: without a console.
    FreeConsole();
    config.windows_9x = reports_windows_9x();

    SetLastError(0);
    bool ok = set_up_console();
    DWORD error = GetLastError();
    HWND window = GetConsoleWindow();
    char title[256] = "";
    if (window != nullptr) GetConsoleTitleA(title, sizeof title);

    result("windows_9x", flag(config.windows_9x));
    result("result", flag(ok));
    result("pid", std::to_string(GetCurrentProcessId()));
    result("console", flag(window != nullptr));
    result("visible", flag(window != nullptr && IsWindowVisible(window)));
    result("title", title);
    result("hook", flag(console_hook.load() != nullptr));
    result("hook_error", std::to_string(error));
    result("stdin_console", flag(is_console_stream(stdin)));
    result("stdout_console", flag(is_console_stream(stdout)));
    result("stderr_console", flag(is_console_stream(stderr)));
    const char* marker = "tessaly-console-echo";
    std::printf("%s\n", marker);
    std::fflush(stdout);
    result("echo", flag(window != nullptr && screen_holds(marker)));

    if (quit) {
        give_quit(PM_NOREMOVE);
        result("console_after_peek", flag(GetConsoleWindow() != nullptr));
        give_quit(PM_REMOVE);
        result("console_after_remove", flag(GetConsoleWindow() != nullptr));
    }
    return 0;
}

probe_registration registration("console", probe_console);

}  // namespace
