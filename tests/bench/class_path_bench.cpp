// Times the class path scan over a directory tree, for comparison with
// find(1) over the same tree. Not a test; built by hand against a native
// build without sanitizers, e.g.:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTESSALY_SANITIZE=OFF -DTESSALY_TESTS=OFF
//   cmake --build build-bench --target tessaly_core tessaly_config_delivered
//   g++ -O2 -std=c++17 -I. -Ibuild-bench/generated tests/bench/class_path_bench.cpp \
//       build-bench/libtessaly_core.a build-bench/libtessaly_config_delivered.a -o build-bench/class_path_bench
//   build-bench/class_path_bench DIRECTORY
#include <chrono>
#include <cstdio>

#include "launcher/class_path.h"
#include "launcher/config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: class_path_bench DIRECTORY\n");
        return 2;
    }
    config.class_path = argv[1];
    config.jvm_options.clear();
    auto start = std::chrono::steady_clock::now();
    bool built = build_class_path_option();
    auto end = std::chrono::steady_clock::now();
    std::size_t entries = 0;
    for (char c : config.jvm_options) entries += c == ':';
    std::printf("built=%d entries=%zu bytes=%zu ms=%.1f\n", built ? 1 : 0, entries + 1, config.jvm_options.size(),
                std::chrono::duration<double, std::milli>(end - start).count());
    return built ? 0 : 1;
}
