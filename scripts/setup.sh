#!/usr/bin/env bash
# Installs every package that building, testing, benchmarking and the demo
# need, from Debian's registry only. Idempotent: when everything is present it
# prints nothing and touches nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format iproute2 util-linux e2fsprogs
  # platform libraries
  qt6-base-dev qt6-qpa-plugins libqt6network6 fonts-dejavu-core libxcb1-dev
  # Qt's own texts (file dialogs, standard buttons) in Turkish
  qt6-translations-l10n
  libmariadb-dev libzip-dev libminizip-dev zlib1g-dev libssl-dev
  # the archives' fast deflate, inflate and CRC-32 (optional at build time)
  libisal-dev
  # opening files with the desktop's handler
  xdg-utils
  # tests and benchmarks (Xvfb: a screen for the screen and window helpers;
  # lintian: Debian's checker of the package)
  libgtest-dev libgmock-dev googletest libbenchmark-dev time bc xvfb desktop-file-utils lintian
  # screenshots of the window under Xvfb: a light window manager, a hand on
  # the keyboard and mouse, a camera
  openbox xdotool scrot
  # the real server, the stock client and the archive peers; 7-Zip reads
  # back every archive the tests write, mydumper (and its myloader) is the
  # benchmarks' other peer
  mariadb-server mariadb-client zip unzip p7zip-full mydumper openssl
  # cloud copies (-C<service>) and the WebDAV server their tests run
  rclone
  # the mail alerts' tests: a sendmail-compatible client and a local SMTP
  # server it sends to
  msmtp python3-aiosmtpd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# A freshly installed server package may start its own instance on the default
# port; ours runs on 3314 from a throwaway folder, so the system one is not
# needed and is stopped to keep the machine quiet.
if command -v service >/dev/null 2>&1; then
  $SUDO service mariadb stop >/dev/null 2>&1 || true
fi
