// tessaly-probe: a Windows test program built from the launcher's own code,
// which runs one step of the launcher and prints what it left behind as
// `name=value` lines for the end-to-end tests to read.
#pragma once

#include <map>
#include <string>

using probe_command = int (*)(int argc, char** argv);

// Registers a command; each probe_*.cpp file registers its own at start-up.
struct probe_registration {
    probe_registration(const char* name, probe_command command);
};

std::map<std::string, probe_command>& probe_commands();

// Prints one `name=value` line.
void probe_print(const char* name, const std::string& value);
