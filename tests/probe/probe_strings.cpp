// `load_string_matches FIRST LAST`: reads every string-table item from FIRST
// to LAST with the launcher's own reader and with user32's LoadStringA, into
// buffers of several sizes, and prints how many reads differed in result or
// in any byte of the buffer (the first difference as `first_mismatch`),
// and the ANSI code page they were read in (`ansi_code_page`).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "tests/probe/probe.h"

namespace {

int probe_load_string_matches(int argc, char** argv) {
    if (argc < 3) return 2;
    unsigned long first = std::strtoul(argv[1], nullptr, 0);
    unsigned long last = std::strtoul(argv[2], nullptr, 0);
    const int sizes[] = {1, 2, 3, 4, 7, 16, 50, 261, 1025, 8192};
    int checked = 0;
    int mismatches = 0;
    std::string first_mismatch;
    std::vector<char> ours(8192), theirs(8192);
    for (unsigned long id = first; id <= last; ++id) {
        for (int size : sizes) {
            std::memset(ours.data(), 0xAB, ours.size());
            std::memset(theirs.data(), 0xAB, theirs.size());
            int n = os::load_string(static_cast<std::uint32_t>(id), ours.data(), size);
            int m = LoadStringA(nullptr, static_cast<UINT>(id), theirs.data(), size);
            ++checked;
            if (n != m || ours != theirs) {
                if (mismatches++ == 0)
                    first_mismatch = std::to_string(id) + " size " + std::to_string(size) + ": " +
                                     std::to_string(n) + " [" + probe_escaped(std::string(ours.data(), n > 0 ? n : 0)) +
                                     "] against " + std::to_string(m) + " [" +
                                     probe_escaped(std::string(theirs.data(), m > 0 ? m : 0)) + "]";
            }
        }
        // The whole item as the launcher reads it, for the test to compare
        // with the code page's bytes.
        int n = os::load_string(static_cast<std::uint32_t>(id), ours.data(), 8192);
        if (n > 0) {
            std::string hex;
            for (int i = 0; i < n; ++i) {
                static const char digits[] = "0123456789ABCDEF";
                hex += digits[static_cast<unsigned char>(ours[i]) >> 4];
                hex += digits[static_cast<unsigned char>(ours[i]) & 15];
            }
            probe_print(("item_" + std::to_string(id)).c_str(), hex);
        }
    }
    probe_print("ansi_code_page", std::to_string(GetACP()));
    probe_print("checked", std::to_string(checked));
    probe_print("mismatches", std::to_string(mismatches));
    if (mismatches > 0) probe_print("first_mismatch", first_mismatch);
    return 0;
}

probe_registration registration("load_string_matches", probe_load_string_matches);

}  // namespace
