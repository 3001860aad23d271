#include <cstdio>

#include "os/os.h"

namespace os {

void write_stdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void write_stderr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace os
