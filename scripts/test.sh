#!/usr/bin/env bash
# Sets up the machine, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test: unit tests, database tests
# against the real server on 127.0.0.1:3314 (started for the run) and the
# end-to-end tests of the real executable.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L unit
#   ARKAVO_FORMAT_CHECK=0 scripts/test.sh    skips the C++ format check
#   ARKAVO_WARNINGS_AS_ERRORS=OFF scripts/test.sh
#                                            lets a compiler warning pass (by
#                                            default a warning fails the build)
#   ARKAVO_PARITY_SCRIPTS=N ARKAVO_PARITY_SEED=S scripts/test.sh -R ClientParity
#                                            compares the restore with the stock
#                                            client on N generated scripts (300)
# Without ctest arguments the run has a second pass: the round trips, the
# verification and the binary-log tests again, against a test server that
# writes a binary log (ARKAVO_TEST_SERVER_BINLOG=1), as servers kept for a
# replica or for recovery to a moment do. It needs the port free after the
# first pass (the test server that pass started is stopped by then).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_TEST_BUILD_DIR:-$root/build/test}

"$root/scripts/setup.sh"

# Every C++ file reads as .clang-format writes it; the run stops at a file
# that differs, before anything is built. ARKAVO_FORMAT_CHECK=0 skips it.
if [ "${ARKAVO_FORMAT_CHECK:-1}" = 1 ]; then
  (
    cd "$root"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      files=$(git ls-files -- '*.cpp' '*.h')
    else
      files=$(find src tests tools bench -name '*.cpp' -o -name '*.h')
    fi
    [ -n "$files" ] || { echo "format check: no C++ files found" >&2; exit 1; }
    printf '%s\n' "$files" | xargs -d '\n' clang-format --dry-run -Werror
  ) || { echo "format check: run clang-format -i on the files above (or the format target)" >&2; exit 1; }
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARKAVO_SANITIZE=ON \
  -DARKAVO_TESTS=ON -DARKAVO_WARNINGS_AS_ERRORS="${ARKAVO_WARNINGS_AS_ERRORS:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
binlog_tests='RoundTrip|ScriptRestore|Verify|BinaryLogServer'
if [ $# -gt 0 ]; then
  # The binary-log tests need a server that writes one:
  #   ARKAVO_TEST_SERVER_BINLOG=1 scripts/test.sh -R BinaryLogServer
  extra=()
  if [ "${ARKAVO_TEST_SERVER_BINLOG:-0}" != 1 ]; then
    case " $* " in *" -E "*) ;; *) extra=(-E BinaryLogServer) ;; esac
  fi
  ctest --output-on-failure -j "$(nproc)" "$@" "${extra[@]}"
  exit
fi
status=0
ctest --output-on-failure -j "$(nproc)" -E 'BinaryLogServer' || status=$?
# One at a time: the stock client's loads of fixtures switch the server's
# trust of function creators on for a moment.
echo "test.sh: the second pass, against a server that writes a binary log" >&2
ARKAVO_TEST_SERVER_BINLOG=1 ctest --output-on-failure -j 1 -R "$binlog_tests" || status=$?
exit "$status"
