// The cleanup process: a detached copy of the launcher that waits for the
// launcher's process to end and then deletes the extracted copies of the
// embedded files and their directory.
#pragma once

#include <cstdint>

// Starts the copy with the cleanup switch and this process's id; reports
// nothing, waits for nothing.
void spawn_cleanup_process();

// The cleanup mode: waits at most 30 seconds for process `process_id`, then
// deletes what the extraction wrote, found from the executable's own
// resources whatever directory is current.
void remove_extracted_files(std::uint32_t process_id);

constexpr std::uint32_t cleanup_wait_ms = 30000;
