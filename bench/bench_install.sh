# Sourced by the job benchmarks (bash, set -euo pipefail, $root set): builds
# the Release program, starts the test server and installs the program with
# its settings in a fresh work folder. Sets password (exported as
# ARKAVO_TEST_PASSWORD), build, work (removed on exit) and install.
#   . "$root/bench/bench_install.sh" <work folder prefix>
build=${ARKAVO_BUILD_DIR:-$root/build/release}
password=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}
export ARKAVO_TEST_PASSWORD=$password
work=$(mktemp -d "/tmp/$1.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target arkavo arkavo-encode-password >/dev/null
"$root/scripts/test-server.sh" start
install=$work/install
mkdir -p "$install/Yedekler" "$install/Logs"
cp "$build/bin/arkavo" "$install/"
"$root/scripts/test-server.sh" conf "$build/bin"
cp "$build/bin/arkavo.conf" "$install/"
