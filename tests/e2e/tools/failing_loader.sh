#!/bin/sh
# Stands in for Wine's loader (TESSALY_WINE_LOADER) to check that the tests
# survive the starts that Wine fails under load: every Nth start
# (FAILING_LOADER_EVERY) ends at once with status 1 and no output; a command
# line failed once is never failed again, so that its one start more goes
# through even when tests start the same command line several times at once.
# FAILING_LOADER_STATE names where the count and the log are kept.
state=${FAILING_LOADER_STATE:?}
every=${FAILING_LOADER_EVERY:?}
exec 9>>"$state.lock"
flock 9
count=$(( $(cat "$state.count" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$state.count"
key=$(printf '%s\n' "$PWD" "$@" | md5sum | cut -c1-32)
if grep -qx "$key" "$state.failed" 2>/dev/null; then
  echo "$count again: $*" >> "$state.log"
elif [ $((count % every)) -eq 0 ]; then
  echo "$key" >> "$state.failed"
  echo "$count failed: $*" >> "$state.log"
  exit 1
else
  echo "$count ok: $*" >> "$state.log"
fi
exec 9>&-
exec /usr/lib/wine/wine64 "$@"
