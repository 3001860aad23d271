// The service switches: install the executable as a service with its
// event-log source, remove the service, or run as it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Called by the start-up sequence when the configuration names a service;
// true when argument 1 was a service switch and has been handled (whatever
// its outcome), false when the launch goes on.
bool handle_service_switches(int argc, char** argv);

// 1 registered, 0 not, -1 when the manager cannot be opened or the query
// fails otherwise (the last error then says why). Reports nothing.
std::int32_t query_service_installed(const char* name);
// 0 on success, -1 after the failure has been reported.
std::int32_t install_service(const char* name, const char* description);
std::int32_t uninstall_service(const char* name);

// Fixed areas of the installation; nothing is ever cut to fit them: an
// install that would not fit is refused before anything is registered.
constexpr std::size_t service_command_line_size = 2048;
constexpr std::size_t service_key_size = 512;

// The ';'-separated names as CreateServiceA takes them: each name ending in
// a NUL, an empty entry ending the list, one more NUL after the last.
std::vector<char> service_dependency_list(const std::string& names);
// `text` as one argument of a command line that the C runtime splits back
// into exactly `text`: in double quotes when `always` or when it is empty or
// holds a blank, tab or double quote; inside them a double quote and the
// backslashes before it escaped, and backslashes before the closing quote
// doubled.
std::string quote_argument(const std::string& text, bool always);
// The installed command line for the executable at `exe_path`, in the form
// that `service_name_from_command_line` selects.
std::string service_command_line(const char* exe_path);
