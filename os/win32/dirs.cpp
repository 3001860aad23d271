#include "os/dirs.h"

#include <windows.h>

#include <cstring>

namespace os {
namespace {

void fill(const WIN32_FIND_DATAA& data, directory_entry* entry) {
    entry->name = data.cFileName;
    entry->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The tag stands in dwReserved0 only for a reparse point.
    entry->is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reparse_tag_is_link(data.dwReserved0);
}

}  // namespace

path_type file_type(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return path_type::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path_type::directory : path_type::file;
}

bool file_opens_for_reading(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

int list_first(const char* directory, handle* listing, directory_entry* entry) {
    *listing = nullptr;
    // "*.*" matches every name, also those without a dot.
    std::string pattern = std::strcmp(directory, ".") == 0 ? std::string("*.*") : std::string(directory) + "\\*.*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return 0;
        return -1;
    }
    *listing = find;
    fill(data, entry);
    return 1;
}

int list_first_below(handle, const char* directory, handle* listing, directory_entry* entry) {
    return list_first(directory, listing, entry);
}

int list_next(handle listing, directory_entry* entry) {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(static_cast<HANDLE>(listing), &data)) return GetLastError() == ERROR_NO_MORE_FILES ? 0 : -1;
    fill(data, entry);
    return 1;
}

void list_close(handle listing) {
    if (listing != nullptr) FindClose(static_cast<HANDLE>(listing));
}

int identify_directory(const char* directory, directory_identity* identity) {
    // The directory as its listing's pattern names it: "" is the current
    // drive's root and "C:" the root of C:, not its current directory.
    std::string path(directory);
    if (path.empty() || path.back() == ':') path += '\\';
    // Attributes only, shared every way: the directory may be one that the
    // process can list but not open for more, and is held by others.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_CANT_RESOLVE_FILENAME
                   ? 0
                   : -1;
    }
    BY_HANDLE_FILE_INFORMATION information;
    BOOL known = GetFileInformationByHandle(file, &information);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!known) {
        SetLastError(error);
        return -1;
    }
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return 1;
}

}  // namespace os
