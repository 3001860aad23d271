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

// How long a window of another process may take to answer a message: on a
// busy machine seconds pass; only a hung window (which the calls give up on
// at once) or a real fault takes this long.
constexpr unsigned probe_answer_ms = 30000;

// Waits until the stand-in runtime loaded as `library` has had the first call
// of WaitForStop's main: a stop call made before it would take its place.
// False (said on stderr) when the runtime cannot tell.
bool probe_wait_for_first_call(void* library);

// Prints one `name=value` line.
void probe_print(const char* name, const std::string& value);

// A text as one line: carriage returns, line feeds, tabs and backslashes
// escaped (the tests' unescape reverses it).
std::string probe_escaped(const std::string& text);
// Command lines cannot carry every text a test wants: `@N:C` is N times C.
std::string probe_repeated(const char* text);
// probe_repeated, and \n, \r and \\ read as the characters they escape.
std::string probe_unescaped(const char* text);
// Prints holding=1, then waits while TESSALY_PROBE_HOLD_FILE names a file
// that does not exist yet, `limit_ms` at most.
void probe_hold_until_released(int limit_ms = 60000);
