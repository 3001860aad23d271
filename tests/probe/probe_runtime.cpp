// `runtime`: the Java runtime search over the configuration and the
// real registry, and the state it leaves behind.
// `classpath`: the runtime search (its result ignored), then the class path
// option.
// `registry OP ROOT PATH [NAME [VALUE]]`: one registry helper, or for the
// tests' own checks `raw` (type and bytes as stored) and `exists`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/class_path.h"
#include "launcher/config.h"
#include "launcher/runtime_search.h"
#include "os/registry.h"
#include "tests/probe/probe.h"

namespace {

// Uppercase two-digit hex, separated by spaces: bytes 0x0A, 0xFF give "0A FF"; four chars hold the
// space, two digits and the terminator.
std::string hex_bytes(const unsigned char* bytes, std::size_t n) {
    std::string hex;
    char digits[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        hex += digits;
    }
    return hex;
}

void print_search_state() {
    probe_print("registry_java_home", registry_java_home);
    probe_print("default_jvm_subpath", default_jvm_subpath != nullptr ? default_jvm_subpath : "<none>");
    probe_print("jvm_path_list", config.jvm_path_list);
}

int probe_runtime(int, char**) {
    // Launch kind is set before load_configuration, as the other probes do.
    config.launch_kind = launch_kind_console;
    load_configuration();
    char result[max_path];
    bool found = find_java_runtime(result, sizeof result);
    probe_print("found", found ? "1" : "0");
    // The path prints empty when the search finds nothing.
    probe_print("path", found ? result : "");
    print_search_state();
    return 0;
}

int probe_classpath(int, char**) {
    config.launch_kind = launch_kind_console;
    load_configuration();
    char result[max_path];
    // Run first so that the state the search leaves, such as registry_java_home printed below, is
    // in place when the option is built.
    find_java_runtime(result, sizeof result);
    bool built = build_class_path_option();
    probe_print("built", built ? "1" : "0");
    probe_print("jvm_options", config.jvm_options);
    probe_print("class_path", config.class_path);
    probe_print("registry_java_home", registry_java_home);
    return 0;
}

int probe_registry(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: registry OP HKLM|HKCU PATH [NAME [VALUE]]\n");
        return 2;
    }
    std::string op = argv[1];
    // Any root text other than exactly HKCU selects HKEY_LOCAL_MACHINE.
    bool hkcu = std::strcmp(argv[2], "HKCU") == 0;
    os::registry_root root = hkcu ? os::registry_root::current_user : os::registry_root::local_machine;
    const char* path = argv[3];
    // Without NAME a null name goes to the helpers, and VALUE defaults to an empty string.
    const char* name = argc > 4 ? argv[4] : nullptr;
    const char* value = argc > 5 ? argv[5] : "";
    if (op == "create") {
        probe_print("result", std::to_string(os::registry_create_key(root, path)));
    } else if (op == "read_string") {
        // The buffer is filled with '#' first, one byte more than its size
        // stays a terminator: what the helper left is seen as it is.
        std::size_t size = std::strtoul(value, nullptr, 10);
        // VALUE is the size in decimal: "4" gives "####" plus terminator with 4 passed to the
        // helper; an empty VALUE gives size 0 and a buffer holding only the terminator.
        std::vector<char> buffer(size + 1, '#');
        buffer[size] = '\0';
        probe_print("result", std::to_string(os::registry_read_string(root, path, name, buffer.data(),
                                                                      static_cast<std::uint32_t>(size))));
        probe_print("value", buffer.data());
    } else if (op == "write_string") {
        probe_print("result", std::to_string(os::registry_write_string(root, path, name, value)));
    } else if (op == "write_expand_string") {
        probe_print("result", std::to_string(os::registry_write_expand_string(root, path, name, value)));
    } else if (op == "read_dword") {
        // Preset to all ones, so an untouched value prints as 4294967295.
        std::uint32_t dword = 0xFFFFFFFF;
        probe_print("result", std::to_string(os::registry_read_dword(root, path, name, &dword)));
        probe_print("value", std::to_string(dword));
    } else if (op == "write_dword") {
        // Base 0 accepts "0x10" as 16 and "010" as octal 8.
        std::uint32_t dword = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
        probe_print("result", std::to_string(os::registry_write_dword(root, path, name, dword)));
    } else if (op == "exists") {
        HKEY key;
        // Checked with the plain Windows API, apart from the helpers under test.
        bool exists = RegOpenKeyExA(hkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) ==
                      ERROR_SUCCESS;
        if (exists) RegCloseKey(key);
        probe_print("exists", exists ? "1" : "0");
    } else if (op == "raw") {
        HKEY key;
        if (RegOpenKeyExA(hkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            probe_print("raw", "<no key>");
            return 0;
        }
        unsigned char bytes[1024];
        DWORD type = 0, size = sizeof bytes;
        // A value over 1024 bytes makes the query fail with ERROR_MORE_DATA, which prints as no
        // value.
        LONG status = RegQueryValueExA(key, name, nullptr, &type, bytes, &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) {
            probe_print("raw", "<no value>");
            return 0;
        }
        // Type prints as its number, such as 1 for REG_SZ or 4 for REG_DWORD; size is the stored
        // byte count, terminator included for strings.
        probe_print("type", std::to_string(type));
        probe_print("size", std::to_string(size));
        probe_print("bytes", hex_bytes(bytes, size));
    } else {
        std::fprintf(stderr, "unknown registry operation %s\n", op.c_str());
        return 2;
    }
    return 0;
}

probe_registration runtime_registration("runtime", probe_runtime);
probe_registration classpath_registration("classpath", probe_classpath);
probe_registration registry_registration("registry", probe_registry);

}  // namespace
