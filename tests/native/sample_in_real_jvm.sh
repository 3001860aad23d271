#!/usr/bin/env bash
# The native launcher hosts this machine's real JVM and runs the sample:
# the arguments arrive whole, the start-up directory is current, and the
# process ends with status 0 after the JVM is destroyed.
set -u
launcher=$1
cd "$(dirname "$launcher")/.."
# HotSpot relies on its own SIGSEGV handler, which the sanitizer must leave alone.
out=$(ASAN_OPTIONS=handle_segv=0:detect_leaks=0 "$launcher" one "two words" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || { echo "status $status"; exit 1; }
grep -qx 'Arguments: one two words' <<< "$out" || exit 1
grep -qx "user.dir = $PWD" <<< "$out" || exit 1
grep -q '^java.class.path = .*orvilane.jar' <<< "$out" || exit 1
echo "1 passed, 0 failed"
