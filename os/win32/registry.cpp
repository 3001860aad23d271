#include "os/registry.h"

#include <windows.h>

#include <cstring>

namespace os {
namespace {

HKEY root_key(registry_root root) {
    return root == registry_root::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// A key open for the length of one helper call.
class open_key {
public:
    open_key(registry_root root, const char* path, REGSAM access) {
        LONG status = RegOpenKeyExA(root_key(root), path, 0, access, &key_);
        if (status != ERROR_SUCCESS) {
            key_ = nullptr;
            SetLastError(static_cast<DWORD>(status));
        }
    }
    ~open_key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    open_key(const open_key&) = delete;
    open_key& operator=(const open_key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

int write_value(registry_root root, const char* path, const char* name, DWORD type, const BYTE* data,
                DWORD size) {
    open_key key(root, path, KEY_WRITE);
    if (key.get() == nullptr) return -1;
    LONG status = RegSetValueExA(key.get(), name, 0, type, data, size);
    if (status == ERROR_SUCCESS) return 0;
    SetLastError(static_cast<DWORD>(status));
    return 1;
}

}  // namespace

int registry_create_key(registry_root root, const char* path) {
    HKEY key;
    DWORD disposition;
    LONG status = RegCreateKeyExA(root_key(root), path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, &disposition);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return -1;
    }
    RegCloseKey(key);
    return 0;
}

int registry_read_string(registry_root root, const char* path, const char* name, char* buffer,
                         std::uint32_t size) {
    open_key key(root, path, KEY_READ);
    if (key.get() == nullptr) return -1;
    DWORD type = 0;
    DWORD length = size;  // our own copy: the caller does not learn the stored length
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) !=
        ERROR_SUCCESS)
        return 1;
    return type == REG_SZ || type == REG_EXPAND_SZ ? 0 : 1;
}

int registry_write_string(registry_root root, const char* path, const char* name, const char* text) {
    return write_value(root, path, name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
}

int registry_write_expand_string(registry_root root, const char* path, const char* name, const char* text) {
    return write_value(root, path, name, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
}

int registry_read_dword(registry_root root, const char* path, const char* name, std::uint32_t* value) {
    open_key key(root, path, KEY_READ);
    if (key.get() == nullptr) return -1;
    DWORD type = 0;
    DWORD length = 4;
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &length) !=
        ERROR_SUCCESS)
        return 1;
    return type == REG_DWORD ? 0 : 1;
}

int registry_write_dword(registry_root root, const char* path, const char* name, std::uint32_t value) {
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    return write_value(root, path, name, REG_DWORD, bytes, 4);
}

handle registry_open_key(registry_root root, const char* path) {
    HKEY key;
    if (RegOpenKeyExA(root_key(root), path, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

bool registry_enum_key(handle key, std::uint32_t index, char* name, std::uint32_t size) {
    DWORD length = size;
    return RegEnumKeyExA(static_cast<HKEY>(key), index, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

void registry_close_key(handle key) {
    if (key != nullptr) RegCloseKey(static_cast<HKEY>(key));
}

}  // namespace os
