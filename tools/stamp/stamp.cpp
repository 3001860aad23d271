// tessaly-stamp: gives an existing (stripped) executable a new application
// configuration without relinking, from a bundle that
// tools/tessaly_config.py --bundle wrote.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Reads the whole bundle, then writes it as records, each a 16-byte header of four native 32-bit
// words (type id, name id, language, data size) followed by that many data bytes, into the
// executable's resources. It returns 2 on a usage error, 1 on any failure and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessaly-stamp EXECUTABLE BUNDLE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[2], "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    std::vector<unsigned char> bundle;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bundle.insert(bundle.end(), chunk, chunk + n);
    std::fclose(f);

    HANDLE update = BeginUpdateResourceA(argv[1], FALSE);
    if (update == nullptr) {
        std::fprintf(stderr, "BeginUpdateResourceA failed: %lu\n", GetLastError());
        return 1;
    }
    std::size_t at = 0;
    while (at + 16 <= bundle.size()) {
        std::uint32_t h[4];
        std::memcpy(h, bundle.data() + at, sizeof h);
        // A size larger than the bytes left ends the loop, so the check below reports the bundle
        // as damaged.
        if (h[3] > bundle.size() - at - 16) break;
        if (!UpdateResourceA(update, MAKEINTRESOURCEA(h[0]), MAKEINTRESOURCEA(h[1]), static_cast<WORD>(h[2]),
                             bundle.data() + at + 16, h[3])) {
            std::fprintf(stderr, "UpdateResourceA(%u, %u) failed: %lu\n", h[0], h[1], GetLastError());
            // Passing TRUE discards every pending update, so the executable is left unchanged.
            EndUpdateResourceA(update, TRUE);
            return 1;
        }
        at += 16 + h[3];
    }
    // Bytes left over here are a header fragment shorter than 16 bytes or a record whose data runs
    // past the end.
    if (at != bundle.size()) {
        std::fprintf(stderr, "damaged bundle\n");
        EndUpdateResourceA(update, TRUE);
        return 1;
    }
    if (!EndUpdateResourceA(update, FALSE)) {
        std::fprintf(stderr, "EndUpdateResourceA failed: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}
