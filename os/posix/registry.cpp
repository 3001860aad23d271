/*
 * Serves the registry calls from the memory_registry given to use_memory_registry. With none set,
 * key lookups give -1 and registry_create_key fails with ENOSYS. Paths are split at backslashes
 * into levels of a case-insensitive tree, and handles are plain key pointers. Reads return -1 for
 * a missing key, and 1 for a missing, oversized or wrongly typed value. Writes need an existing
 * key.
 */
#include "os/registry.h"

#include <cerrno>
#include <strings.h>

#include <cstring>
#include <iterator>

#include "os/posix/hooks.h"
#include "os/posix/memory_registry.h"

namespace os {
namespace posix {

// Names that differ only in case share one map entry, and the entry keeps the spelling it was
// first inserted with.
bool no_case_less::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

// Calls `step` with each level of a backslash-separated path; empty levels
// (doubled or trailing backslashes) are passed over.
template <typename Step>
bool walk_levels(const char* path, Step step) {
    const char* p = path != nullptr ? path : "";
    while (*p != '\0') {
        const char* end = std::strchr(p, '\\');
        std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        // A path of A, two backslashes, B and a trailing backslash gives the levels A then B.
        if (n > 0 && !step(std::string(p, n))) return false;
        p += n;
        if (*p == '\\') ++p;
    }
    return true;
}

}  // namespace

memory_registry_key* memory_registry::find(registry_root root, const char* path) {
    // Each root has its own tree: current_user uses slot 1 and every other root uses slot 0. An
    // empty or null path gives the root key itself.
    memory_registry_key* key = &roots_[root == registry_root::current_user ? 1 : 0];
    bool found = walk_levels(path, [&](const std::string& level) {
        auto it = key->subkeys.find(level);
        if (it == key->subkeys.end()) return false;
        key = it->second.get();
        return true;
    });
    return found ? key : nullptr;
}

memory_registry_key* memory_registry::create(registry_root root, const char* path) {
    memory_registry_key* key = &roots_[root == registry_root::current_user ? 1 : 0];
    walk_levels(path, [&](const std::string& level) {
        // operator[] adds a null slot only for a new level, which is filled at once, so existing
        // subtrees are kept.
        auto& slot = key->subkeys[level];
        if (!slot) slot = std::make_unique<memory_registry_key>();
        key = slot.get();
        return true;
    });
    return key;
}

void memory_registry::set_value(registry_root root, const char* path, const char* name, std::uint32_t type,
                                std::string bytes) {
    memory_registry_value& value = create(root, path)->values[name != nullptr ? name : ""];
    value.type = type;
    value.bytes = std::move(bytes);
}

const memory_registry_value* memory_registry::value(registry_root root, const char* path, const char* name) {
    memory_registry_key* key = find(root, path);
    if (key == nullptr) return nullptr;
    auto it = key->values.find(name != nullptr ? name : "");
    return it != key->values.end() ? &it->second : nullptr;
}

}  // namespace posix

namespace {

posix::memory_registry* registry = nullptr;

posix::memory_registry_key* open_key(registry_root root, const char* path) {
    return registry != nullptr ? registry->find(root, path) : nullptr;
}

// A query: the bytes land in the receiver when they fit, whatever their type.
const posix::memory_registry_value* query(posix::memory_registry_key* key, const char* name, void* receiver,
                                          std::uint32_t size) {
    // A missing name, or bytes larger than size, gives null and leaves the receiver untouched.
    // Otherwise every stored byte is copied.
    auto it = key->values.find(name != nullptr ? name : "");
    if (it == key->values.end()) return nullptr;
    if (it->second.bytes.size() > size) return nullptr;
    std::memcpy(receiver, it->second.bytes.data(), it->second.bytes.size());
    return &it->second;
}

int write_value(registry_root root, const char* path, const char* name, std::uint32_t type, std::string bytes) {
    posix::memory_registry_key* key = open_key(root, path);
    // Writes never create keys, so registry_create_key must make the path first.
    if (key == nullptr) {
        errno = ENOENT;
        return -1;
    }
    posix::memory_registry_value& value = key->values[name != nullptr ? name : ""];
    value.type = type;
    value.bytes = std::move(bytes);
    return 0;
}

}  // namespace

namespace posix {
void use_memory_registry(memory_registry* r) { registry = r; }
}  // namespace posix

int registry_create_key(registry_root root, const char* path) {
    if (registry == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    registry->create(root, path);
    return 0;
}

int registry_read_string(registry_root root, const char* path, const char* name, char* buffer,
                         std::uint32_t size) {
    // The entry is logged before the lookup, so failed reads appear too.
    if (registry != nullptr && registry->read_log != nullptr)
        registry->read_log->push_back(std::string(path) + ":" + (name != nullptr ? name : ""));
    posix::memory_registry_key* key = open_key(root, path);
    if (key == nullptr) return -1;
    const posix::memory_registry_value* value = query(key, name, buffer, size);
    if (value == nullptr) return 1;
    // 0 only for string or expandable-string values. A value of another type still had its bytes
    // copied into buffer before 1 is returned.
    return value->type == registry_type_string || value->type == registry_type_expand_string ? 0 : 1;
}

int registry_write_string(registry_root root, const char* path, const char* name, const char* text) {
    // The terminator is stored with the text, as in set_string.
    return write_value(root, path, name, registry_type_string, std::string(text, std::strlen(text) + 1));
}

int registry_write_expand_string(registry_root root, const char* path, const char* name, const char* text) {
    return write_value(root, path, name, registry_type_expand_string, std::string(text, std::strlen(text) + 1));
}

int registry_read_dword(registry_root root, const char* path, const char* name, std::uint32_t* value) {
    posix::memory_registry_key* key = open_key(root, path);
    if (key == nullptr) return -1;
    // Only stored values of at most 4 bytes are copied.
    const posix::memory_registry_value* stored = query(key, name, value, 4);
    if (stored == nullptr) return 1;
    return stored->type == registry_type_dword ? 0 : 1;
}

int registry_write_dword(registry_root root, const char* path, const char* name, std::uint32_t value) {
    // Stored low byte first: 0x12345678 becomes 78 56 34 12.
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    return write_value(root, path, name, registry_type_dword, std::string(bytes, 4));
}

handle registry_open_key(registry_root root, const char* path) { return open_key(root, path); }

bool registry_enum_key(handle key, std::uint32_t index, char* name, std::uint32_t size) {
    auto* k = static_cast<posix::memory_registry_key*>(key);
    if (k == nullptr || index >= k->subkeys.size()) return false;
    // Index follows the case-insensitive order of subkey names, and std::next walks index steps
    // from the start.
    const std::string& subkey = std::next(k->subkeys.begin(), index)->first;
    // The name and its terminator must fit, so "abc" needs size 4.
    if (subkey.size() + 1 > size) return false;
    std::memcpy(name, subkey.c_str(), subkey.size() + 1);
    return true;
}

// The handle points into the registry's own tree, so there is nothing to free.
void registry_close_key(handle) {}

}  // namespace os
