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

// GetTempPathA: the temporary directory, ending with the path separator;
// false (last error set) when it cannot be read or does not fit `size`.
bool temporary_directory(char* buf, std::size_t size);
bool create_directory(const char* path);
// A new directory that only this account may use: on Windows its DACL is
// protected and allows the process token's user, SYSTEM and the
// Administrators only, and passes down to what is made inside; natively
// mode 0700. False when it cannot be made (one that exists stays as it is).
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
// open_file_held. The handle may read the directory's owner and, with
// `to_change_rights`, set its rights.
handle open_directory_held(const char* path, bool to_change_rights = false);
// Whether the directory that `directory` holds (found at `path`) may be
// trusted with copies: its owner is this account, SYSTEM or the
// Administrators (natively this process's user or root). With
// `make_private` it is then given the rights of create_private_directory,
// through its handle; on Windows, unless its DACL let in none but those
// accounts already, so is everything it holds, never through a link (an
// entry that cannot be changed is passed over). False with
// error_untrusted_owner() for another owner, or with the system's error
// when the owner cannot be read or the rights cannot be set. True at once
// on a volume that keeps no access rights (FAT), which has nothing to make
// private.
bool trust_held_directory(handle directory, const char* path, bool make_private);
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
// What trust_held_directory fails with for a directory of another owner.
std::uint32_t error_untrusted_owner();

}  // namespace os
