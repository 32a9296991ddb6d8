#!/usr/bin/env bash
# Builds the Debian package arkavo_<version>_<arch>.deb with CPack: the
# program under /opt/arkavo, the desktop entry and icon, and the systemd
# units arkavo-backup.service and arkavo-backup.timer, arkavo-verify.service
# and arkavo-verify.timer (installed, not enabled). The version is the CMake project version.
#
#   scripts/package.sh [--maintainer "Name <address>"] [--from-build DIR] [--output DIR]
#
# Without --from-build: sets up the machine, builds a Release tree in
# build/package (no tests, no sanitizers) and packages it. With --from-build:
# packages the configured and built tree DIR as it is, without building (the
# tests do this with their own tree). The package lands in --output (default
# build/packages); its path is the last line printed.
#
# The package's maintainer (its Maintainer field and its changelog) is the
# first of: --maintainer, ARKAVO_PACKAGE_MAINTAINER in the environment,
# DEBFULLNAME and DEBEMAIL (as Debian's own tools take them), the build
# tree's setting ARKAVO_PACKAGE_MAINTAINER. Without one no package is made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
from=""
output="$root/build/packages"
maintainer=${ARKAVO_PACKAGE_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBEMAIL:-}" ] && [ -n "${DEBFULLNAME:-}" ]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi

while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) from=${2:?--from-build needs a folder}; shift 2 ;;
    --output) output=${2:?--output needs a folder}; shift 2 ;;
    --maintainer) maintainer=${2:?--maintainer needs \"Name <address>\"}; shift 2 ;;
    *) echo "usage: $0 [--maintainer \"Name <address>\"] [--from-build DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done

tree=${from:-${ARKAVO_PACKAGE_BUILD_DIR:-$root/build/package}}
if [ -z "$maintainer" ] && [ -f "$tree/CMakeCache.txt" ]; then
  maintainer=$(sed -n 's/^ARKAVO_PACKAGE_MAINTAINER:STRING=//p' "$tree/CMakeCache.txt")
fi
if ! printf '%s' "$maintainer" | grep -Eq '^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ .]+>$'; then
  echo "package: the package needs its maintainer, who makes and supports it, as \"Name <address>\"" >&2
  [ -n "$maintainer" ] && echo "package: '$maintainer' is not of that form" >&2
  echo "package: give it with --maintainer \"Name <address>\" (or DEBFULLNAME and DEBEMAIL, or" >&2
  echo "package: -DARKAVO_PACKAGE_MAINTAINER=... when the build tree is configured)" >&2
  exit 2
fi

if [ -z "$from" ]; then
  build=$tree
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_SANITIZE=OFF \
    -DARKAVO_TESTS=OFF "-DARKAVO_PACKAGE_MAINTAINER=$maintainer" >/dev/null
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
cpack --config "$build/CPackConfig.cmake" -B "$output" \
  -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer" >"$output/cpack.log" 2>&1 || {
  cat "$output/cpack.log" >&2
  exit 1
}
rm -rf "$output/_CPack_Packages"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$output/cpack.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$output/cpack.log" >&2; echo "package: no .deb was made" >&2; exit 1; }
rm -f "$output/cpack.log"
echo "$deb"
