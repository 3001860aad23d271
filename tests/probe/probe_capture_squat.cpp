// Another program on the output pipe's way:
//   `squat_pipe NAME [RELEASE]` makes a pipe of NAME as any program may:
//       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, byte mode, 255 instances,
//       no buffers, no first-instance flag. Prints `created=1` (or
//       `created=0` and `error`) and `holding=1`; then takes every client
//       that connects and reads what it writes, until the file RELEASE (or
//       TESSALY_PROBE_HOLD_FILE) exists, two minutes at most. Prints
//       `clients` (how many connected) and `read` (their bytes, escaped).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/probe/probe.h"

namespace {

constexpr DWORD hold_limit_ms = 120000;

class squatter {
public:
    squatter(HANDLE pipe, std::string release) : pipe_(pipe), release_(std::move(release)) {
        event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        start_ = GetTickCount();
    }
    ~squatter() { CloseHandle(event_); }

    // Connects clients one after another and reads each to its end.
    void run() {
        while (!released()) {
            if (!connect()) return;
            ++clients;
            char buffer[1024];
            DWORD n = 0;
            while (read(buffer, sizeof buffer, &n)) bytes.append(buffer, n);
            DisconnectNamedPipe(pipe_);
        }
    }

    int clients = 0;
    std::string bytes;

private:
    bool released() const {
        if (GetTickCount() - start_ > hold_limit_ms) return true;
        return !release_.empty() && GetFileAttributesA(release_.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Waits for an overlapped call, right after it was made, until it ends
    // or the release comes (the call is cancelled then); true when it ended
    // well.
    bool finish(BOOL started, OVERLAPPED* o, DWORD* n) {
        if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError() == ERROR_PIPE_CONNECTED;
        while (WaitForSingleObject(event_, 20) == WAIT_TIMEOUT) {
            if (released()) {
                CancelIo(pipe_);
                GetOverlappedResult(pipe_, o, n, TRUE);
                return false;
            }
        }
        return GetOverlappedResult(pipe_, o, n, FALSE) != FALSE;
    }

    bool connect() {
        OVERLAPPED o{};
        o.hEvent = event_;
        ResetEvent(event_);
        DWORD n = 0;
        return finish(ConnectNamedPipe(pipe_, &o), &o, &n);
    }

    bool read(char* buffer, DWORD size, DWORD* n) {
        OVERLAPPED o{};
        o.hEvent = event_;
        ResetEvent(event_);
        *n = 0;
        return finish(ReadFile(pipe_, buffer, size, nullptr, &o), &o, n) && *n > 0;
    }

    HANDLE pipe_;
    std::string release_;
    HANDLE event_;
    DWORD start_;
};

int squat_pipe(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: squat_pipe NAME [RELEASE]\n");
        return 2;
    }
    const char* hold_file = std::getenv("TESSALY_PROBE_HOLD_FILE");
    std::string release = argc > 2 ? argv[2] : hold_file != nullptr ? hold_file : "";
    HANDLE pipe = CreateNamedPipeA(argv[1], PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0,
                                   0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        probe_print("created", "0");
        probe_print("error", std::to_string(GetLastError()));
        return 1;
    }
    probe_print("created", "1");
    probe_print("holding", "1");
    squatter s(pipe, release);
    s.run();
    CloseHandle(pipe);
    probe_print("clients", std::to_string(s.clients));
    probe_print("read", probe_escaped(s.bytes));
    return 0;
}

probe_registration registration("squat_pipe", squat_pipe);

}  // namespace
