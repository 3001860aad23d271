// Files and directories: what the extraction of embedded files and the
// cleanup process need. File times are Win32 FILETIME values (100 ns units
// since 1601-01-01 UTC) on every side; the native build maps them to and from
// the file system's own times. Opens "without sharing" keep every other open
// of the same file out while the handle lives: on Windows by the share mode,
// natively by an exclusive advisory lock, which these calls also honour. A
// held file (open_file_held) is kept from being replaced or deleted: natively
// by a shared lock and an open-file-description read lock that replace_file
// and the deletions honour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace os {

// The temporary directory, ending with the path separator: GetTempPath2A's
// where the system has it and its answer names a folder (a process running
// as SYSTEM gets a folder that only SYSTEM and the Administrators may
// change), else GetTempPathA's; false (last error set) when it cannot be
// read or does not fit `size`.
bool temporary_directory(char* buf, std::size_t size);
bool create_directory(const char* path);
// A new directory that only this account may use: on Windows its DACL is
// protected and allows the process token's user, SYSTEM and the
// Administrators only, and passes down to what is made inside; natively
// mode 0700. False when it cannot be made (one that exists stays as it is):
// rights given later would take nothing back from an open made before.
bool create_private_directory(const char* path);
bool remove_directory(const char* path);
// Deletes a file; a link (symbolic link, junction, any reparse point) is
// left alone, and neither it nor what it points to is deleted.
bool delete_file(const char* path);

// An existing file opened for reading without sharing; null on failure.
handle open_file_exclusive(const char* path);
// An existing file opened for reading that others may read, replace or
// delete meanwhile; null on failure, with error_sharing_violation() when
// another open holds it without sharing.
handle open_file_shared(const char* path);
// A file held for reading that others may read, and test the same way, but
// not write, rename or delete while the handle lives. A link at `path` is
// neither followed nor held: null with error_link_refused(). Null on any
// other failure, with error_sharing_violation() while another open keeps it.
handle open_file_held(const char* path);
// An existing directory held the same way: files in it may be made, read
// and deleted, the directory itself cannot be renamed or deleted while the
// handle lives, so paths through it keep naming it. A link is refused as by
// open_file_held. The handle may read the directory's owner and rights.
handle open_directory_held(const char* path);
// What a directory that copies are put in or taken from is to this account.
enum class directory_trust {
    // Its owner is this account, SYSTEM or the Administrators (natively this
    // process's user or root), and its rights let in none but those.
    private_to_these,
    // Such an owner, but its rights let in others too: whoever opened it
    // meanwhile keeps what that open was granted.
    open_to_others,
    other_owner,
    // It could not be asked; the last error says why.
    unknown,
};
// The trust of the directory that `directory` holds (found at `path`). On
// a volume that keeps no access rights (FAT) every directory is private.
directory_trust held_directory_trust(handle directory, const char* path);
// Renames the directory at `path` to `to`, a name that must be free, by a
// handle of the rename's own that never follows a link, and only while the
// directory that handle holds is open_to_others: true once it went, and
// true without a rename when it is private now or `path` names another
// directory by then (another start set it aside). False with the reason: the
// path leads nowhere; a link; another owner's (error_untrusted_owner); held
// by another open that does not share its deletion, or with a file in it in
// use (error_sharing_violation where the system says so); any failure of
// the rename itself.
bool set_directory_aside(const char* path, const char* to);
// A new file for writing that others may read but not write, and that
// replace_file may move into place while this handle holds it. It is never
// a file or link that was there before: null (exists) when the name is taken.
handle create_replacement_file(const char* path);
// Moves `from` over `to`, replacing a file there in one step (MoveFileExA
// with MOVEFILE_REPLACE_EXISTING; rename natively): an open of `to` finds
// the old file or the new one, never a mixture. A file at `to` that is held
// or open without sharing is not replaced; a link there is replaced itself.
bool replace_file(const char* from, const char* to);
// Deletes a file that nobody holds open, in one step with that test: a file
// in use by any process, whatever its sharing, stays; so does a link.
bool delete_unused_file(const char* path);
void close_file(handle file);
bool file_size(handle file, std::uint64_t* size);
bool file_last_write_time(handle file, std::uint64_t* filetime);
// Sets the last-write time only; creation and last-access times stay.
bool set_file_last_write_time(handle file, std::uint64_t filetime);
// One write of `size` bytes; `written` tells how many went out.
bool write_file(handle file, const void* data, std::uint32_t size, std::uint32_t* written);
// One read of at most `size` bytes; `read` is 0 at the end of the file.
bool read_file(handle file, void* data, std::uint32_t size, std::uint32_t* read);

// Error codes for failures the launcher finds itself, so the reason shown
// with a message is the system's text for them.
std::uint32_t error_invalid_data();
std::uint32_t error_invalid_name();
std::uint32_t error_name_too_long();
std::uint32_t error_disk_full();
// What an open without sharing fails with while another open holds the file.
std::uint32_t error_sharing_violation();
// What the opens that refuse links fail with at one.
std::uint32_t error_link_refused();
// What a directory of another owner is refused with.
std::uint32_t error_untrusted_owner();
// Whether a failed open or rename says that nothing is at the path.
bool error_is_not_found(std::uint32_t error);

}  // namespace os
