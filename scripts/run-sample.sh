#!/usr/bin/env bash
# Sets up, builds, and runs the sample application through the launcher:
# the 64-bit Tessaly.exe under Wine, in a prefix of the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build
scripts/build.sh > build/build.log 2>&1 || { tail -50 build/build.log; exit 1; }
export WINEPREFIX="$PWD/build/sample-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
run=build/sample
rm -rf "$run" && mkdir -p "$run"
cp build/win64/Tessaly.exe "$run/"
echo "Running Tessaly.exe (org.orvilane.Main) under Wine..."
set +e
(cd "$run" && /usr/lib/wine/wine64 Tessaly.exe "$@")
status=$?
set -e
/usr/lib/wine/wineserver -k || true
echo "Tessaly.exe exited with status $status."
