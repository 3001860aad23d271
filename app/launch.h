// The program entry of both launch kinds.
#pragma once

#include <cstdint>

// `launch_kind` is the build's kind.
int launcher_main(int argc, char** argv, std::int32_t launch_kind);
