#!/usr/bin/env bash
# Builds the native tree (unit tests, sanitizers), the 64-bit Windows
# executables (run under Wine), the 32-bit ones (the delivered kind) and the
# benchmark (optimised, no sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in native native-tsan win64 win32 bench; do
  mkdir -p build
  cmake --preset "$preset" > "build/configure-$preset.log" 2>&1 || { cat "build/configure-$preset.log"; exit 1; }
  cmake --build --preset "$preset"
done
