// Message routing: every message of the launcher leaves through here, to the
// console streams, a message box, or the event log in service mode.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

// Errors are dropped while this is false; information always goes out.
extern std::atomic<bool> messages_enabled;
// The event-log source of service mode; null until the service registers it.
extern std::atomic<os::handle> event_source;

void show_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show_last_system_error();
void show_error_with_reason(const char* format, ...) __attribute__((format(printf, 1, 2)));
void deliver_message(bool is_error, const char* text);

// The numbered messages of the string table, their "%s" filled with
// `argument` (see message_text). The reason is read before anything else.
void show_message_info(std::uint32_t id, const char* argument = nullptr);
void show_message_error(std::uint32_t id, const char* argument = nullptr);
void show_message_with_reason(std::uint32_t id, const char* argument = nullptr);

// Texts that report unexpected failures of system calls.
#define INTERNAL_ERROR_RC000001 "Internal error RC000001"
#define INTERNAL_ERROR_RC000002 "Internal error RC000002"
#define INTERNAL_ERROR_RC000003 "Internal error RC000003"
#define INTERNAL_ERROR_RC000004 "Internal error RC000004"
#define INTERNAL_ERROR_RC000005 "Internal error RC000005"
#define INTERNAL_ERROR_RC000006 "Internal error RC000006"
#define INTERNAL_ERROR_RC000015 "Internal error RC000015"
#define INTERNAL_ERROR_RC0000022 "Internal error RC0000022"
#define INTERNAL_ERROR_RC0000023 "Internal error RC0000023"
#define INTERNAL_ERROR_RC0000025 "Internal error RC0000025"
#define INTERNAL_ERROR_RC0000026 "Internal error RC0000026"
#define INTERNAL_ERROR_RC0000030 "Internal error RC0000030"
#define INTERNAL_ERROR_RC0000031 "Internal error RC0000031"
#define INTERNAL_ERROR_RC0000040 "Internal error RC0000040"
#define INTERNAL_ERROR_RC0000042 "Internal error RC0000042"
#define INTERNAL_ERROR_RC0000050 "Internal error RC0000050"

// Event types and ids of the message table.
constexpr std::uint16_t event_type_error = 1;
constexpr std::uint16_t event_type_information = 4;
constexpr std::uint32_t event_id_information = 0x40000001;
constexpr std::uint32_t event_id_error = 0xC0000002;
