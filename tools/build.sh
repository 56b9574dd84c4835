#!/bin/bash
# Configures a CMake preset and builds some of its targets. Silent unless that fails.
# Usage: tools/build.sh image|host TARGET...
set -euo pipefail
libraries=$(realpath -m "${ARM64_PREFIX:-$(dirname "$0")/../build/arm64/usr}")
cd "$(dirname "$0")/.."
preset=$1
shift

mkdir -p build
log=build/$preset.log
exec 9>>"$log"
flock 9 # Two builds in one folder would spoil each other.
if ! { cmake --preset "$preset" --no-warn-unused-cli "-DARM64_PREFIX=$libraries" &&
       cmake --build "build/$preset" --target "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
