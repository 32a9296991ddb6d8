#!/bin/sh
# systemd-analyze verify on the units of an install into a temporary prefix:
# every one must load without a single complaint. Exits 77, which CTest shows as
# skipped, when systemd-analyze is not installed.
#   verify-units.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed: the units are not verified"
  exit 77
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
units="$prefix/lib/systemd/system"
# The alert's template is verified as the instance OnFailure= starts.
cp "$units/arkavo-alert@.service" "$units/arkavo-alert@arkavo-backup.service"
if ! out=$(systemd-analyze verify "$units/arkavo-backup.service" "$units/arkavo-backup.timer" \
    "$units/arkavo-verify.service" "$units/arkavo-verify.timer" \
    "$units/arkavo-alert@.service" "$units/arkavo-alert@arkavo-backup.service" \
    "$units/arkavo-binlog.service" 2>&1); then
  echo "$out"
  exit 1
fi
if [ -n "$out" ]; then
  echo "systemd-analyze verify complains:"
  echo "$out"
  exit 1
fi
echo "systemd-analyze verify accepts arkavo-backup and arkavo-verify, service and timer, arkavo-alert@ and arkavo-binlog.service"
