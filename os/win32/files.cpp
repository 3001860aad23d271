#include <windows.h>
#include <aclapi.h>

#include <cstring>
#include <string>

#include "os/files.h"
#include "os/win32/security.h"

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

// Whether the volume of `path` keeps access rights: not FAT, nor any
// volume of Windows 9x. The root is that of a drive (C:\) or a share
// (\\server\share\); where none can be told, or the volume cannot be
// asked, rights are assumed, so that their test is never passed over.
bool keeps_access_rights(const char* path) {
    std::string root;
    std::size_t length = std::strlen(path);
    if (length >= 3 && path[1] == ':' && path[2] == '\\') {
        root.assign(path, 3);
    } else if (length > 2 && path[0] == '\\' && path[1] == '\\') {
        const char* server_end = std::strchr(path + 2, '\\');
        const char* share_end = server_end != nullptr ? std::strchr(server_end + 1, '\\') : nullptr;
        if (share_end == nullptr) return true;
        root.assign(path, static_cast<std::size_t>(share_end - path) + 1);
    } else {
        return true;
    }
    DWORD flags = 0;
    if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
    return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Gives everything below `path` the descriptor `wanted`, each entry by a
// handle that does not follow a link, and walks a folder only while it
// holds it (no delete sharing), so that its path keeps naming it. An entry
// that is a link, or that cannot be opened or changed, is passed over.
bool owned_by_these(HANDLE object, const win32::private_descriptor& wanted) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &read) !=
        ERROR_SUCCESS)
        return false;
    bool ours = owner != nullptr && wanted.names(owner);
    LocalFree(read);
    return ours;
}

void make_contents_private(const std::string& path, win32::private_descriptor& wanted) {
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA((path + "\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        std::string entry = path + "\\" + found.cFileName;
        // Rights are no data: a copy that another start holds opens all the same.
        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (directory ? 0 : FILE_SHARE_DELETE);
        handle kept = checked(CreateFileA(entry.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, share, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr),
                              entry.c_str(), directory);
        if (kept == nullptr) continue;
        // Its owner may always give itself back the right to turn a folder
        // into a mount point, which a walk by path would then follow: another
        // account's folder is made private but not walked.
        if (SetKernelObjectSecurity(native(kept), DACL_SECURITY_INFORMATION, wanted.descriptor()) && directory &&
            owned_by_these(native(kept), wanted))
            make_contents_private(entry, wanted);
        CloseHandle(native(kept));
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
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

bool create_private_directory(const char* path) {
    win32::private_descriptor wanted(win32::private_descriptor::folder);
    if (!wanted.valid()) return false;
    return CreateDirectoryA(path, wanted.attributes()) != FALSE;
}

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

handle open_directory_held(const char* path, bool to_change_rights) {
    // Read access, so that the share mode counts; without delete sharing
    // nobody can rename the directory and put a link in its place.
    DWORD access = GENERIC_READ | (to_change_rights ? WRITE_DAC : 0);
    return checked(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                   path, true);
}

bool trust_held_directory(handle directory, const char* path, bool make_private) {
    if (!keeps_access_rights(path)) return true;
    win32::private_descriptor wanted(win32::private_descriptor::folder);
    if (!wanted.valid()) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    DWORD error = GetSecurityInfo(native(directory), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &read);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    bool trusted = owner != nullptr && wanted.names(owner);
    bool private_already = wanted.admits_only_these(dacl);
    LocalFree(read);
    if (!trusted) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!make_private) return true;
    // By the handle, and without SetSecurityInfo's walk below, which goes by
    // path: nothing here is reached through a link.
    if (!SetKernelObjectSecurity(native(directory), DACL_SECURITY_INFORMATION, wanted.descriptor())) return false;
    // A folder that let in none but these accounts holds nothing of another's
    // making: a second start spends nothing per copy on it.
    if (!private_already) make_contents_private(path, wanted);
    return true;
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
std::uint32_t error_untrusted_owner() { return ERROR_ACCESS_DENIED; }

}  // namespace os
