#include <windows.h>

#include "os/files.h"

namespace os {
namespace {

HANDLE native(handle file) { return file != nullptr ? static_cast<HANDLE>(file) : INVALID_HANDLE_VALUE; }

handle wrap(HANDLE file) { return file != INVALID_HANDLE_VALUE ? static_cast<handle>(file) : nullptr; }

FILETIME to_filetime(std::uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

}  // namespace

bool temporary_directory(char* buf, std::size_t size) {
    DWORD n = GetTempPathA(static_cast<DWORD>(size), buf);
    if (n == 0) return false;
    if (n >= size) {  // the length it would need
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

bool create_directory(const char* path) { return CreateDirectoryA(path, nullptr) != FALSE; }

bool remove_directory(const char* path) { return RemoveDirectoryA(path) != FALSE; }

bool delete_file(const char* path) { return DeleteFileA(path) != FALSE; }

handle open_file_exclusive(const char* path) {
    return wrap(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

handle open_file_shared(const char* path) {
    return wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

handle create_replacement_file(const char* path) {
    // Delete sharing is what lets MoveFileExA rename the file while it is
    // held; delete_unused_file still leaves it alone.
    return wrap(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool delete_unused_file(const char* path) {
    // No sharing at all: the open fails while any other handle is open.
    HANDLE file = CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

void close_file(handle file) {
    if (file != nullptr) CloseHandle(native(file));
}

bool file_size(handle file, std::uint64_t* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(native(file), &value)) return false;
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool file_last_write_time(handle file, std::uint64_t* filetime) {
    FILETIME written;
    if (!GetFileTime(native(file), nullptr, nullptr, &written)) return false;
    *filetime = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return true;
}

bool set_file_last_write_time(handle file, std::uint64_t filetime) {
    FILETIME written = to_filetime(filetime);
    return SetFileTime(native(file), nullptr, nullptr, &written) != FALSE;
}

bool write_file(handle file, const void* data, std::uint32_t size, std::uint32_t* written) {
    DWORD n = 0;
    BOOL ok = WriteFile(native(file), data, size, &n, nullptr);
    *written = n;
    return ok != FALSE;
}

std::uint32_t error_invalid_data() { return ERROR_INVALID_DATA; }
std::uint32_t error_invalid_name() { return ERROR_INVALID_NAME; }
std::uint32_t error_name_too_long() { return ERROR_FILENAME_EXCED_RANGE; }
std::uint32_t error_disk_full() { return ERROR_DISK_FULL; }
std::uint32_t error_sharing_violation() { return ERROR_SHARING_VIOLATION; }

}  // namespace os
