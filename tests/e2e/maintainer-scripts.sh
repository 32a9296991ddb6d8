#!/bin/sh
# Runs the maintainer scripts of the package DEB as dpkg runs them on a new
# machine, inside a private mount namespace (call it through
# `unshare --mount --propagation private`): SCRATCH (an empty folder)
# becomes a tmpfs holding the unpacked package and a copy of /etc that
# stands in for /etc, and /opt an empty tmpfs; all of it vanishes with the
# namespace, so nothing of the machine changes. Checks: install, upgrade,
# removal and purge.
#   maintainer-scripts.sh DEB SCRATCH
set -eu
deb=$1
scratch=$2
prefix=/opt/arkavo

fail() { echo "maintainer scripts: $*" >&2; exit 1; }
owned() {  # path "mode user group"
  got=$(stat -c '%a %U %G' "$1") || fail "$1 is missing"
  [ "$got" = "$2" ] || fail "$1 is '$got', not '$2'"
}

mount -t tmpfs arkavo-scratch "$scratch"
mkdir "$scratch/files" "$scratch/control"
cp -a /etc "$scratch/etc"
mount --bind "$scratch/etc" /etc
mount -t tmpfs arkavo-opt /opt
dpkg-deb -x "$deb" "$scratch/files"
dpkg-deb -e "$deb" "$scratch/control"

# Install: dpkg unpacks the files (only those under /opt here: the others
# would reach the machine), then runs postinst.
cp -a "$scratch/files$prefix" /opt/
"$scratch/control/postinst" configure
getent passwd arkavo >/dev/null || fail "postinst made no user arkavo"
[ "$(getent passwd arkavo | cut -d: -f7)" = /usr/sbin/nologin ] || fail "arkavo can log in"
owned "$prefix/Yedekler" "700 arkavo arkavo"
owned "$prefix/Logs" "700 arkavo arkavo"
owned "$prefix/arkavo.conf" "600 arkavo arkavo"
cmp -s "$prefix/arkavo.conf" "$prefix/arkavo.conf.example" || fail "arkavo.conf is not the example"

# The administrator's settings, a backup and a log line; an upgrade keeps them.
printf '[connection]\nEncodedPassword=set-by-admin\n' >"$prefix/arkavo.conf"
echo archive >"$prefix/Yedekler/selvira_db_05032024_142301_007.zip"
echo line >"$prefix/Logs/Restore.Log"
"$scratch/control/prerm" upgrade 0.0.0
cp -a "$scratch/files$prefix" /opt/
"$scratch/control/postinst" configure 0.0.0
grep -q '^EncodedPassword=set-by-admin$' "$prefix/arkavo.conf" || fail "the upgrade replaced arkavo.conf"
owned "$prefix/arkavo.conf" "600 arkavo arkavo"
[ -f "$prefix/Yedekler/selvira_db_05032024_142301_007.zip" ] || fail "the upgrade lost a backup"

# Removal: prerm, dpkg deletes the package's files, postrm.
"$scratch/control/prerm" remove
(cd "$scratch/files" && find ".$prefix" ! -type d) | while read -r file; do rm -f "/${file#./}"; done
"$scratch/control/postrm" remove
[ ! -e "$prefix/arkavo" ] || fail "the program is still there"
grep -q '^EncodedPassword=set-by-admin$' "$prefix/arkavo.conf" || fail "the removal lost arkavo.conf"
[ -f "$prefix/Yedekler/selvira_db_05032024_142301_007.zip" ] || fail "the removal lost a backup"
[ -f "$prefix/Logs/Restore.Log" ] || fail "the removal lost the log"

# Purge: the settings go, the backups and the log stay.
"$scratch/control/postrm" purge 2>/dev/null
[ ! -e "$prefix/arkavo.conf" ] || fail "the purge kept arkavo.conf"
[ -f "$prefix/Yedekler/selvira_db_05032024_142301_007.zip" ] || fail "the purge lost a backup"
[ -f "$prefix/Logs/Restore.Log" ] || fail "the purge lost the log"
echo "maintainer scripts: install, upgrade, removal and purge behave"
