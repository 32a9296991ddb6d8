#!/usr/bin/env bash
# Builds the Debian package arkavo_<version>_<arch>.deb with CPack: the
# program under /opt/arkavo, the desktop entry and icon, and the systemd
# units arkavo-backup.service and arkavo-backup.timer, arkavo-verify.service
# and arkavo-verify.timer (installed, not enabled). The version is the CMake project version.
#
#   scripts/package.sh [--from-build DIR] [--output DIR]
#
# Without --from-build: sets up the machine, builds a Release tree in
# build/package (no tests, no sanitizers) and packages it. With --from-build:
# packages the configured and built tree DIR as it is, without building (the
# tests do this with their own tree). The package lands in --output (default
# build/packages); its path is the last line printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
from=""
output="$root/build/packages"

while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) from=${2:?--from-build needs a folder}; shift 2 ;;
    --output) output=${2:?--output needs a folder}; shift 2 ;;
    *) echo "usage: $0 [--from-build DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$from" ]; then
  build=${ARKAVO_PACKAGE_BUILD_DIR:-$root/build/package}
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_SANITIZE=OFF \
    -DARKAVO_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target arkavo arkavo-encode-password
else
  build=$(cd "$from" && pwd)
fi
[ -f "$build/CPackConfig.cmake" ] || { echo "package: $build is not a configured build tree" >&2; exit 1; }
for program in arkavo arkavo-encode-password; do
  [ -x "$build/bin/$program" ] || { echo "package: $build/bin/$program is not built" >&2; exit 1; }
done

mkdir -p "$output"
output=$(cd "$output" && pwd)
# CPack stages the installation under the output folder, so packagings into
# different folders do not meet.
cpack --config "$build/CPackConfig.cmake" -B "$output" >"$output/cpack.log" 2>&1 || {
  cat "$output/cpack.log" >&2
  exit 1
}
rm -rf "$output/_CPack_Packages"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$output/cpack.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$output/cpack.log" >&2; echo "package: no .deb was made" >&2; exit 1; }
rm -f "$output/cpack.log"
echo "$deb"
