#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/os.h"

namespace os {
namespace {

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// The profile-file rules of Windows: names compared without regard to case,
// blanks around names and values dropped, one pair of enclosing quotes
// removed, the value cut to fit.
std::size_t read_profile_string(const char* section, const char* key, const char* path, char* buf,
                                std::size_t size) {
    if (size == 0) return 0;
    buf[0] = '\0';
    // Only a regular file: a pipe would wait for a writer, a device such as
    // /dev/zero would never end. Anything else counts as a missing file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    std::FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        close(fd);
        return 0;
    }
    std::string line, value;
    bool in_section = false, found = false;
    int c;
    do {
        c = std::fgetc(f);
        if (c != EOF && c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::string t = trim(line);
        line.clear();
        if (!t.empty() && t[0] == '[') {
            std::size_t close = t.find(']');
            in_section = strcasecmp(trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)).c_str(),
                                    section) == 0;
        } else if (in_section) {
            std::size_t eq = t.find('=');
            if (eq != std::string::npos && strcasecmp(trim(t.substr(0, eq)).c_str(), key) == 0) {
                value = trim(t.substr(eq + 1));
                found = true;
                break;
            }
        }
    } while (c != EOF);
    std::fclose(f);
    if (!found) return 0;
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return n;
}

}  // namespace os
