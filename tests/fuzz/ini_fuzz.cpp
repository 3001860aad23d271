// libFuzzer target: the native INI reader over any file, asked for the keys
// the launcher reads, into areas of the launcher's size and smaller.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "os/os.h"

namespace {

std::string ini_path;
int ini_file = -1;

}  // namespace

// One file for every input, removed at once and read through its descriptor,
// so that no run leaves it behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ini-fuzz-XXXXXX";
    std::unique_ptr<char[]> name(new char[pattern.size() + 1]);
    std::strcpy(name.get(), pattern.c_str());
    ini_file = mkstemp(name.get());
    if (ini_file < 0) std::abort();
    unlink(name.get());
    ini_path = "/proc/self/fd/" + std::to_string(ini_file);
    // The reader must take this path for a file, or every run finds nothing.
    static const char sample[] = "[Application Configuration]\nShowConsole=1\n";
    char value[4];
    if (pwrite(ini_file, sample, sizeof sample - 1, 0) != sizeof sample - 1 ||
        os::read_profile_string("Application Configuration", "ShowConsole", ini_path.c_str(), value, sizeof value) != 1)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (ftruncate(ini_file, 0) != 0 || pwrite(ini_file, input, size, 0) != static_cast<ssize_t>(size)) std::abort();
    bool has_section = std::memchr(input, '[', size) != nullptr;
    bool has_value = std::memchr(input, '=', size) != nullptr;

    // Each key into the launcher's area, and one into areas that cut it.
    static const struct {
        const char* key;
        std::size_t area_size;
    } reads[] = {{"JvmOptions", 1024}, {"AppOptions", 1024}, {"StaticOptions", 1024}, {"StdOutFile", 1024},
                 {"StdErrFile", 1024},  {"ShowConsole", 1024}, {"JvmOptions", 2},      {"JvmOptions", 1}};
    for (const auto& read : reads) {
        std::unique_ptr<char[]> area(new char[read.area_size]);
        std::memset(area.get(), 'x', read.area_size);
        std::size_t n = os::read_profile_string("Application Configuration", read.key, ini_path.c_str(), area.get(),
                                                read.area_size);
        // A value lies on one line, whole or cut to the area.
        if (n >= read.area_size || area.get()[n] != '\0') std::abort();
        if (std::memchr(area.get(), '\n', n) != nullptr) std::abort();
        if (n > 0 && (!has_section || !has_value)) std::abort();
    }
    return 0;
}
