#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/files.h"
#include "os/win32/hooks.h"
#include "os/win32/security.h"
#include "os/win32/system_function.h"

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

// The trust of the object that `object` holds, by that handle alone.
directory_trust trust_of(HANDLE object, const char* path) {
    if (!keeps_access_rights(path)) return directory_trust::private_to_these;
    win32::private_descriptor wanted(win32::private_descriptor::folder);
    if (!wanted.valid()) return directory_trust::unknown;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &read);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return directory_trust::unknown;
    }
    directory_trust trust = owner == nullptr || !wanted.names(owner) ? directory_trust::other_owner
                            : wanted.admits_only_these(dacl)         ? directory_trust::private_to_these
                                                                     : directory_trust::open_to_others;
    LocalFree(read);
    return trust;
}

// Whether `path` still names what `object` holds: the same volume and file
// index. An error other than a missing path counts as yes, so that the
// rename itself says what is wrong.
bool still_named_by(HANDLE object, const char* path) {
    BY_HANDLE_FILE_INFORMATION held, named;
    HANDLE other = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE) return !error_is_not_found(GetLastError());
    bool same = !GetFileInformationByHandle(object, &held) || !GetFileInformationByHandle(other, &named) ||
                (held.dwVolumeSerialNumber == named.dwVolumeSerialNumber && held.nFileIndexHigh == named.nFileIndexHigh &&
                 held.nFileIndexLow == named.nFileIndexLow);
    CloseHandle(other);
    return same;
}

// Renames what `object` holds (opened with DELETE access) to `to`, which
// must be free: the object renamed is the one the handle was tested on,
// whatever has been put at its old name since. Every system of the NT
// family has the call, which kernel32 does not offer before Vista; ntdll is
// never imported, so it is found at run time, typed by the header's
// declarations (unevaluated, they import nothing).
bool rename_by_handle(HANDLE object, const char* to) {
    auto set_information =
        win32::loaded_system_function<decltype(&NtSetInformationFile)>("ntdll.dll", "NtSetInformationFile");
    auto to_error = win32::loaded_system_function<decltype(&RtlNtStatusToDosError)>("ntdll.dll", "RtlNtStatusToDosError");
    if (set_information == nullptr || to_error == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    DWORD needed = GetFullPathNameA(to, 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::string full(needed, '\0');
    DWORD length = GetFullPathNameA(to, needed, &full[0], nullptr);
    if (length == 0 || length >= needed) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    full.resize(length);
    // The system's own name of the path: \??\C:\... or \??\UNC\server\share\...
    std::string native_name = full.compare(0, 2, "\\\\") == 0 ? "\\??\\UNC" + full.substr(1) : "\\??\\" + full;
    int characters = MultiByteToWideChar(CP_ACP, 0, native_name.c_str(), static_cast<int>(native_name.size()), nullptr, 0);
    if (characters <= 0) return false;
    std::size_t size = sizeof(FILE_RENAME_INFORMATION) + static_cast<std::size_t>(characters) * sizeof(WCHAR);
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<ULONG>(characters) * sizeof(WCHAR);
    MultiByteToWideChar(CP_ACP, 0, native_name.c_str(), static_cast<int>(native_name.size()), rename->FileName, characters);
    IO_STATUS_BLOCK status_block;
    NTSTATUS status = set_information(object, &status_block, rename, static_cast<ULONG>(size),
                                      FileRenameInformation);
    if (status < 0) {
        SetLastError(to_error(status));
        return false;
    }
    return true;
}

win32::temp_path_function temp_path_stand_in = nullptr;

bool names_directory(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

namespace win32 {
void use_temp_path_function(temp_path_function stand_in) { temp_path_stand_in = stand_in; }
}  // namespace win32

bool temporary_directory(char* buf, std::size_t size) {
    // To a process running as SYSTEM, GetTempPath2A gives a folder that only
    // SYSTEM and the Administrators can change. In the shared one, any
    // account can move in a folder that looks private while it keeps a
    // handle open to it. To every other account it answers as GetTempPathA.
    win32::temp_path_function own_temp_path =
        temp_path_stand_in != nullptr
            ? temp_path_stand_in
            : win32::loaded_system_function<win32::temp_path_function>("kernel32", "GetTempPath2A");
    DWORD n = own_temp_path != nullptr ? own_temp_path(static_cast<DWORD>(size), buf) : 0;
    // A system may offer the function without the folder.
    if (n == 0 || n >= size || !names_directory(buf)) n = GetTempPathA(static_cast<DWORD>(size), buf);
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

handle open_directory_held(const char* path) {
    // Read access, so that the share mode counts; without delete sharing
    // nobody can rename the directory and put a link in its place.
    return checked(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                   path, true);
}

directory_trust held_directory_trust(handle directory, const char* path) { return trust_of(native(directory), path); }

bool set_directory_aside(const char* path, const char* to) {
    // Every sharing, so that starts that set the same directory aside at
    // once never stand in each other's way; only an open that keeps its
    // deletion (a hold) stands in this one's.
    handle directory = checked(CreateFileA(path, DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                               path, true);
    if (directory == nullptr) return false;
    bool done = false;
    switch (trust_of(native(directory), path)) {
        case directory_trust::private_to_these:
            done = true;
            break;
        case directory_trust::open_to_others:
            // Another start may have set it aside since this open: what its
            // path names now is looked at anew, and this one left where it went.
            done = !still_named_by(native(directory), path) || rename_by_handle(native(directory), to);
            break;
        case directory_trust::other_owner:
            SetLastError(ERROR_ACCESS_DENIED);
            break;
        case directory_trust::unknown:
            break;
    }
    DWORD error = GetLastError();
    CloseHandle(native(directory));
    SetLastError(error);
    return done;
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
bool error_is_not_found(std::uint32_t error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace os
