// Small fixtures shared by the native unit tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/config.h"
#include "launcher/messages.h"

// A fresh temporary directory, made current for the test's length.
class temp_directory {
public:
    temp_directory() {
        char pattern[] = "/tmp/tessaly-test-XXXXXX";
        path_ = mkdtemp(pattern);
        char here[4096];
        saved_ = getcwd(here, sizeof here) != nullptr ? here : "/";
    }
    ~temp_directory() {
        if (chdir(saved_.c_str()) != 0) std::abort();
        std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    const std::string& path() const { return path_; }
    void enter() const {
        if (chdir(path_.c_str()) != 0) std::abort();
    }
    void write(const std::string& name, const std::string& contents) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << contents;
    }

private:
    std::string path_;
    std::string saved_;
};

// Puts the process-wide state the launcher keeps back to its start.
inline void reset_launcher_state() {
    config = launcher_config{};
    messages_enabled = true;
    event_source = nullptr;
}

// Runs `body` in a child process and returns its exit status, or -1 when it
// has not ended within `limit` (then it is killed): for code whose fault is
// to hang or to walk without end. Far beyond any honest run.
template <typename Body>
int status_of_child(Body body, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        std::fflush(nullptr);
        _exit(body());
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}
