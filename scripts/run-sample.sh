#!/usr/bin/env bash
# Sets up, builds, and runs the sample application (Orvilane) through the
# launcher: the native build of the launcher, configured like the delivered
# Tessaly.exe but naming this machine's Java runtime, hosts the JVM in its
# own process. Arguments go to the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build
{ cmake --preset sample && cmake --build --preset sample; } > build/sample-build.log 2>&1 \
  || { tail -50 build/sample-build.log; exit 1; }
echo "Running build/sample/sample/orvilane (org.orvilane.Main)..."
set +e
build/sample/sample/orvilane "$@"
status=$?
set -e
echo "The launcher exited with status $status."
exit $status
