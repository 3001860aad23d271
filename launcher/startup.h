// The steps of start-up that the launcher owns: its directories.
#pragma once

#include <cstdint>

bool save_startup_directory();
bool enter_executable_directory();
bool apply_working_directory(bool early);
// Cuts an executable's path to its directory, in place; a root directory
// keeps its separator.
void cut_to_directory(char* path);

// The cleanup switch and the argument it carries.
constexpr const char* cleanup_switch = "-kqremovetemporaryjarfiles";
