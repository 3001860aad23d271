// Small fixtures shared by the native unit tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
