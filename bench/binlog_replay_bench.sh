#!/usr/bin/env bash
# The replay of an archived binary log by our restore against the stock
# `mariadb-binlog ... | mariadb` (bench/BinlogReplayBench.cpp), pinned to 2
# and then to 4 cores, the server's threads with it, interleaved rounds,
# medians. Builds the Release tree with the benchmarks, starts the test
# server writing a binary log (a test server already running without one
# is refused by the benchmark: stop it first) and runs
#   bench/binlog_replay_bench.sh [--transactions N] [--rounds R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_BUILD_DIR:-$root/build/release}
export ARKAVO_TEST_SERVER_BINLOG=1
export ARKAVO_TEST_PASSWORD=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_TESTS=OFF \
  -DARKAVO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target binlog_replay_bench arkavo-encode-password >/dev/null
"$root/scripts/test-server.sh" start
"$root/scripts/test-server.sh" conf "$build/bin"
server_pid=$(head -n 1 "${ARKAVO_TEST_SERVER_DIR:-/tmp/arkavo-test-server-3314}/mariadbd.pid")
trap 'taskset -a -p -c "0-$(($(nproc) - 1))" "$server_pid" >/dev/null 2>&1 || true' EXIT
for cpus in 0-1 0-3; do
  echo "== pinned to CPUs $cpus (the server too)"
  taskset -a -p -c "$cpus" "$server_pid" >/dev/null
  taskset -c "$cpus" "$build/bin/binlog_replay_bench" "$@"
done
