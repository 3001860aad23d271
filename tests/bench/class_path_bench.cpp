// The class path scan alone, as a whole process: the option built from one
// directory entry, for timing against find(1) or `dir /s /b` over the same
// tree (tests/bench/bench.py). Prints how many class path entries it made.
#include <cstdio>

#include "launcher/class_path.h"
#include "launcher/config.h"
#include "os/os.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: class_path_bench DIRECTORY\n");
        return 2;
    }
    config.class_path = argv[1];
    config.jvm_options.clear();
    bool built = build_class_path_option();
    std::size_t entries = 0;
    for (char c : config.jvm_options) entries += c == os::class_path_separator();
    std::printf("built=%d entries=%zu bytes=%zu\n", built ? 1 : 0, entries + 1, config.jvm_options.size());
    return built ? 0 : 1;
}
