#!/usr/bin/env bash
# Sets up the machine, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test: unit tests, database tests
# against the real server on 127.0.0.1:3314 (started for the run) and the
# end-to-end tests of the real executable.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L unit
#   ARKAVO_FORMAT_CHECK=1 scripts/test.sh    also checks the C++ formatting first
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_TEST_BUILD_DIR:-$root/build/test}

"$root/scripts/setup.sh"

# Every tracked C++ file reads as .clang-format writes it; the run stops at
# a file that differs, before anything is built. Off (0) until the tree has
# been formatted once; ARKAVO_FORMAT_CHECK=1 turns it on.
if [ "${ARKAVO_FORMAT_CHECK:-0}" = 1 ]; then
  (
    cd "$root"
    files=$(git ls-files -- '*.cpp' '*.h')
    [ -n "$files" ] || { echo "format check: no tracked C++ files (not a git checkout?)" >&2; exit 1; }
    printf '%s\n' "$files" | xargs -d '\n' clang-format --dry-run -Werror
  ) || { echo "format check: run clang-format -i on the files above (or the format target)" >&2; exit 1; }
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARKAVO_SANITIZE=ON \
  -DARKAVO_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
