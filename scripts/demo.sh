#!/usr/bin/env bash
# The main job on a fresh machine: set up, build the program, start the local
# server and run the program. (The full backup-and-restore demonstration
# arrives with the jobs.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_BUILD_DIR:-$root/build/release}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
"$root/scripts/test-server.sh" start
"$root/scripts/test-server.sh" conf "$build/bin"
mkdir -p "$build/bin/Yedekler" "$build/bin/Logs"
"$build/bin/arkavo" "$@" || true
