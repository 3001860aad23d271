// The launcher's start-up sequence.
#pragma once

#include <cstdint>

// The program entry of both launch kinds; `launch_kind` is the build's kind.
int launcher_main(int argc, char** argv, std::int32_t launch_kind);

bool save_startup_directory();
bool enter_executable_directory();
bool apply_working_directory(bool early);
// Cuts an executable's path to its directory, in place; a root directory
// keeps its separator.
void cut_to_directory(char* path);

// The cleanup switch and the argument it carries.
constexpr const char* cleanup_switch = "-kqremovetemporaryjarfiles";
