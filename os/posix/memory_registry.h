// An in-memory stand-in for the Windows registry, which the native build's
// registry calls use while a test has set one (os::posix::use_memory_registry).
// Key and value names compare without regard to case, and subkeys enumerate
// in that order, as on Windows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/registry.h"

namespace os::posix {

struct no_case_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct memory_registry_value {
    std::uint32_t type = registry_type_string;
    std::string bytes;  // as stored, terminators included
};

struct memory_registry_key {
    std::map<std::string, memory_registry_value, no_case_less> values;
    std::map<std::string, std::unique_ptr<memory_registry_key>, no_case_less> subkeys;
};

class memory_registry {
public:
    // The key at `path` (levels separated by backslashes), or null.
    memory_registry_key* find(registry_root root, const char* path);
    // The key at `path`, made with every missing level.
    memory_registry_key* create(registry_root root, const char* path);

    // For tests: values stored as the registry would store them.
    void set_value(registry_root root, const char* path, const char* name, std::uint32_t type, std::string bytes);
    void set_string(registry_root root, const char* path, const char* name, const std::string& text) {
        set_value(root, path, name, registry_type_string, text + '\0');
    }
    const memory_registry_value* value(registry_root root, const char* path, const char* name);

    // When set, every string read is noted here as "key path:value name".
    std::vector<std::string>* read_log = nullptr;

private:
    memory_registry_key roots_[2];
};

}  // namespace os::posix
