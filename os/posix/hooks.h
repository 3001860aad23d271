// Seams of the native build's OS layer for tests. Windows-only concepts
// (message boxes, the event log) are unavailable natively; a test can have
// their calls recorded instead, and can give the process another resource
// table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"

namespace os::posix {

// Resources in the generator's bundle form; null restores the built-in one.
void set_resource_bundle(const unsigned char* data, std::size_t size);

struct recorded_event {
    handle source;
    std::uint16_t type;
    std::uint32_t event_id;
    std::string text;
};
// While a sink is set, event sources register and reports land in it.
void record_events(std::vector<recorded_event>* sink);

struct recorded_box {
    handle owner;
    std::string text;
    std::string title;
    std::uint32_t flags;
};
// While a sink is set, boxes are recorded and answered with `answer`.
void record_boxes(std::vector<recorded_box>* sink, int answer);

}  // namespace os::posix
