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

// Whether `path` names a reparse point itself. Windows shows it on the
// handle of an open that does not follow it; Wine follows a Unix link
// whatever the open asks and shows it only on the path, so both are looked at
// once the handle holds the object (it cannot be renamed or replaced then).
bool is_reparse_point(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Keeps `file` when it is what the caller wants, not a link; else closes it
// and says why.
handle checked(HANDLE file, const char* path, bool directory) {
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(file, &info))
        error = GetLastError();
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || is_reparse_point(path))
        error = ERROR_CANT_ACCESS_FILE;
    else if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != directory)
        error = directory ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
    if (error == ERROR_SUCCESS) return static_cast<handle>(file);
    CloseHandle(file);
    SetLastError(error);
    return nullptr;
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

bool delete_file(const char* path) {
    // DeleteFileA removes a link itself, never its target: a link put in
    // between the test and the deletion costs only that link.
    if (is_reparse_point(path)) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    return DeleteFileA(path) != FALSE;
}

handle open_file_exclusive(const char* path) {
    return wrap(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

handle open_file_shared(const char* path) {
    return wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

handle open_file_held(const char* path) {
    return checked(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                   path, false);
}

handle open_directory_held(const char* path) {
    // Read access, so that the share mode counts; without delete sharing
    // nobody can rename the directory and put a link in its place.
    return checked(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                   path, true);
}

handle create_replacement_file(const char* path) {
    // Delete sharing is what lets MoveFileExA rename the file while it is
    // held; delete_unused_file still leaves it alone. CREATE_NEW: a name
    // that anyone took before, as a file or a link, is never reused.
    return wrap(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool delete_unused_file(const char* path) {
    // A link is looked at first and left alone; the open that deletes never
    // follows one, so a link put in between is itself all that goes.
    HANDLE probe = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    handle kept = checked(probe, path, false);
    if (kept == nullptr) return false;
    CloseHandle(static_cast<HANDLE>(kept));
    // No sharing at all: the open fails while any other handle is open.
    HANDLE file = CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

bool read_file(handle file, void* data, std::uint32_t size, std::uint32_t* read) {
    DWORD n = 0;
    BOOL ok = ReadFile(native(file), data, size, &n, nullptr);
    *read = n;
    return ok != FALSE;
}

std::uint32_t error_invalid_data() { return ERROR_INVALID_DATA; }
std::uint32_t error_invalid_name() { return ERROR_INVALID_NAME; }
std::uint32_t error_name_too_long() { return ERROR_FILENAME_EXCED_RANGE; }
std::uint32_t error_disk_full() { return ERROR_DISK_FULL; }
std::uint32_t error_sharing_violation() { return ERROR_SHARING_VIOLATION; }
std::uint32_t error_link_refused() { return ERROR_CANT_ACCESS_FILE; }

}  // namespace os
