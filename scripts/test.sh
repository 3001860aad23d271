#!/usr/bin/env bash
# Sets up, builds, and runs every test: native unit tests under the
# sanitizers, end-to-end tests of the 64-bit executables under Wine, and the
# structural checks of the 32-bit executables, and one short run of the
# benchmark (no timing is checked).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build
scripts/build.sh > build/build.log 2>&1 || { tail -80 build/build.log; exit 1; }
status=0
for preset in native native-tsan win64 win32 bench; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done
exit $status
