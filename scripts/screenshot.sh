#!/usr/bin/env bash
# Screenshots of the window and its dialogs as an operator meets them: the
# program runs on a real X display (Xvfb) under a light window manager
# (Openbox), against a sample database on the local test server
# (127.0.0.1:3314), and xdotool plays the operator.
#
#   scripts/screenshot.sh OUTDIR
#
# Writes into OUTDIR:
#   01-backup-window.png     the window prepared for a backup (-H -B -D...)
#   02-backup-done.png       after "BAŞLAT": the success message
#   03-restore-window.png    the window prepared for a restore of that archive
#   04-restore-browse.png    the restore box's file dialog (Qt's texts in Turkish)
#   05-restore-question.png  the close box pressed during the restore: the question
#   06-restore-done.png      "Hayır" chosen: the restore goes on to its success message
#   07-error-1.png ...       a start without parameters: the four error messages,
#   10-error-4.png           one after another
#   11-missing-database.png  a backup of a database the server does not have: the
#                            one message, after which the program ends
#   12-restore-progress.png  a restore under way: the statements so far, the
#                            elapsed and the estimated remaining time
#   13-question-150.png      the restore's stop question at 150% scale, whole,
#                            with "Hayır" focused
#   14-all-schemas-done.png  a backup of every product schema: how many, which
#   15-restore-refused.png   a restore refused at its question: the status line
#                            says so, BAŞLAT has the focus for another start
#   16-restore-as-window.png the window prepared for a restore of one table of
#                            that archive under another name (-A, -S)
#   17-restore-tables.png    the tables box's list: the archive's tables to tick
#   18-restore-as-done.png   that restore's closing message: the name restored
#                            as, the archive's database untouched, the table
#                            and the rest of the target untouched
#   19-restore-moment.png    a restore to a moment (-Z): the moment field at "en
#                            son" and the latest destructive statements of the
#                            database in the archived binary log
#   20-restore-just-before.png  "Bundan hemen önce" of the newest one: the field
#                            at its time, the target said below the list
# 19 and 20 need a server that writes a binary log: the test server started
# with ARKAVO_TEST_SERVER_BINLOG=1 (without one they are left out, and the
# script says so).
# Dialogs are answered with the keyboard (Return presses the focused button).
# Each picture is taken once the program is in the state it shows: a restore
# under way is shot while the server still receives its rows (the sample's
# size, ARKAVO_SCREENSHOT_ROWS, makes it last long enough), not after a fixed
# pause. The sample database, the archives made here and the logs written
# are removed at the end (the logs found are put back), and so is the test
# server when this script started it; one that was running before stays,
# and the script says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: scripts/screenshot.sh OUTDIR}
build=${ARKAVO_BUILD_DIR:-$root/build/release}
db=selvira_ekran
rows=${ARKAVO_SCREENSHOT_ROWS:-2000000}
password=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}
export ARKAVO_TEST_PASSWORD=$password
mkdir -p "$out"
out=$(cd "$out" && pwd)

say() { printf 'screenshot: %s\n' "$*" >&2; }

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target arkavo arkavo-encode-password >/dev/null
bin=$build/bin
pids=()
made=()
logs_kept=""
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for p in "${made[@]}"; do rm -f "$bin/Yedekler/$p"; done
  if [ -n "$logs_kept" ]; then rm -rf "$bin/Logs" && mv "$logs_kept" "$bin/Logs"; fi
  [ -z "${chains:-}" ] || rm -rf "$bin/Yedekler/binlog"
  sql -e "DROP DATABASE IF EXISTS $db; DROP DATABASE IF EXISTS ${db}_dun" 2>/dev/null || true
  sql -e "DROP DATABASE IF EXISTS ${db}_an" 2>/dev/null || true
  if [ -e "$owned" ]; then
    "$root/scripts/test-server.sh" stop --if-owned "$owned" >/dev/null 2>&1 || true
    rm -f "$owned"
    say "the test server this script started is stopped"
  elif "$root/scripts/test-server.sh" status >/dev/null 2>&1; then
    say "the test server was running before and still runs; stop it with:" \
      "${ARKAVO_TEST_SERVER_DIR:+ARKAVO_TEST_SERVER_DIR=$ARKAVO_TEST_SERVER_DIR }scripts/test-server.sh stop"
  fi
}
# The server start writes this file only when it starts the server itself.
owned=$(mktemp -u "${TMPDIR:-/tmp}/arkavo-screenshot-server.XXXXXX")
trap cleanup EXIT
"$root/scripts/test-server.sh" start --owner-file "$owned"
"$root/scripts/test-server.sh" conf "$bin"
mkdir -p "$bin/Yedekler" "$bin/Logs"
# The pictures show the window as a fresh install meets it: the logs of
# earlier runs (which the status line at start-up reads) wait aside until
# the end, and the logs of these runs go then.
logs_kept=$(mktemp -d "$bin/.Logs-kept.XXXXXX")
rmdir "$logs_kept" && mv "$bin/Logs" "$logs_kept" && mkdir "$bin/Logs"
# The archived binary log of the moment's pictures goes at the end, unless
# it was there before.
[ -e "$bin/Yedekler/binlog" ] || chains=1

sql() { mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net "-p$password" --default-character-set=utf8mb4 "$@"; }

say "sample database $db"
# Enough rows that the restore runs for a few seconds, long enough to press
# the close box while it runs and to show its progress.
sql <<SQL
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;
USE $db;
CREATE TABLE stok (id INT PRIMARY KEY AUTO_INCREMENT, ad VARCHAR(100) NOT NULL, fiyat DECIMAL(10,2) NOT NULL);
INSERT INTO stok (ad, fiyat) VALUES ('Çay bardağı', 12.50), ('Şeker (1 kg)', 34.90), ('Ğ-Ü-İ-Ö-Ş-Ç-ı', 0.99);
CREATE TABLE hareket (id INT PRIMARY KEY AUTO_INCREMENT, stok_id INT NOT NULL, miktar INT NOT NULL,
                      aciklama VARCHAR(60) NOT NULL);
INSERT INTO hareket (stok_id, miktar, aciklama)
  SELECT 1 + seq % 3, seq % 97, CONCAT('Hareket kaydı ', seq) FROM seq_1_to_$rows;
SQL

# A free display for Xvfb.
n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The visible top-level windows of the program: the window and its dialogs
# all carry the title "Arkavo v3"; the file dialog has its own.
windows() { xdotool search --onlyvisible --name "${1:-^Arkavo v3\$}" 2>/dev/null || true; }
count() { windows "$@" | grep -c . || true; }
# Waits until `count` reaches $1 (at most 60 s).
wait_count() {
  local i
  for i in $(seq 1 600); do
    [ "$(count "${2:-}")" -eq "$1" ] && { sleep 0.5; return 0; }
    sleep 0.1
  done
  say "timed out waiting for $1 window(s) ${2:-}"; return 1
}
# Waits until the window $1 is gone (at most 60 s).
wait_gone() {
  local i
  for i in $(seq 1 600); do
    windows | grep -qx "$1" || return 0
    sleep 0.1
  done
  say "timed out waiting for window $1 to close"; return 1
}
shot() { scrot --overwrite "$out/$1"; say "wrote $out/$1"; }
# How many sessions are loading rows into hareket now (an INSERT, or the
# data stream a restore sends an InnoDB table's rows in): a restore under
# way. (Asked of the process list, which waits for no lock the restore holds
# on the table.)
inserting() {
  sql -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST
             WHERE INFO LIKE 'INSERT INTO%hareket%' OR INFO LIKE 'LOAD DATA%INTO TABLE%hareket%'"
}
# Waits until a restore loads the rows of hareket (at most 60 s).
wait_loading() {
  local i
  for i in $(seq 1 600); do
    [ "$(inserting)" -gt 0 ] && return 0
    sleep 0.1
  done
  scrot --overwrite "$out/timed-out.png"  # what the window showed instead
  say "timed out waiting for the restore to load rows (see timed-out.png)"; return 1
}
# The newest window (a dialog opens after the main window).
newest() { windows "$@" | tail -n 1; }
key() { xdotool windowactivate --sync "$(newest "${2:-}")" 2>/dev/null || true; xdotool key --delay 100 $1; }
# Clicks at client coordinates of the main window.
click() { xdotool mousemove --window "$(windows | head -n 1)" "$1" "$2" click 1; }
start() { "$bin/arkavo" "$@" & app=$!; pids+=($app); }
finish() { wait "$app" || true; }

say "backup"
before=$(ls "$bin/Yedekler")
start -H -B "-D$db" -Lx
wait_count 1
shot 01-backup-window.png
click 517 372                     # BAŞLAT
wait_count 2
shot 02-backup-done.png
key Return                        # Kapat
finish
archive=$(comm -13 <(echo "$before") <(ls "$bin/Yedekler") | grep "^${db}_.*\.zip$" | tail -n 1)
[ -n "$archive" ] || { say "the backup wrote no archive"; exit 1; }
made+=("$archive")

say "restore"
# Restored into a database that is gone, so that the only question is the close's.
sql -e "DROP DATABASE $db"
start -H -R -T "-L$archive"
wait_count 1
shot 03-restore-window.png
click 617 200                     # the restore box's browse button
wait_count 1 "Geri Yükleme Dosyaları"
shot 04-restore-browse.png
key Escape "Geri Yükleme Dosyaları"
wait_count 0 "Geri Yükleme Dosyaları"
click 517 372                     # BAŞLAT
wait_loading
key alt+F4                        # the close box, by the window manager's key
wait_count 2
shot 05-restore-question.png
question=$(newest)
key Return                        # Hayır: the question opens on it
wait_gone "$question"
wait_count 2
shot 06-restore-done.png
key Return
finish

say "restore progress, and the question at 150%"
sql -e "DROP DATABASE $db"
start -H -R -T "-L$archive"
wait_count 1
click 517 372                     # BAŞLAT
wait_loading
# The status line gives its first estimate a second after the statements
# began, and changes once a second.
sleep 1.5
[ "$(count)" -eq 1 ] || { say "the restore ended before its progress could be shown; raise ARKAVO_SCREENSHOT_ROWS"; exit 1; }
shot 12-restore-progress.png
still_loading() {
  local i
  for i in 1 2 3 4 5; do [ "$(inserting)" -gt 0 ] && return 0; sleep 0.1; done
  return 1
}
still_loading || {
  say "the restore's rows were in when its progress was shot; raise ARKAVO_SCREENSHOT_ROWS"; exit 1; }
finish_late() { wait_count 2; key Return; finish; }
finish_late                       # the success message
sql -e "DROP DATABASE $db"
QT_SCALE_FACTOR=1.5 start -H -R -T "-L$archive"
wait_count 1
key Return                        # BAŞLAT has the first focus
wait_loading
key alt+F4
wait_count 2
shot 13-question-150.png
question=$(newest)
key Return                        # Hayır
wait_gone "$question"
finish_late

say "a restore refused"
# The database is back from the restore before: the restore asks whether to
# replace it, "Hayır" refuses, and the window stays for another choice.
start -H -R -T "-L$archive"
wait_count 1
key Return                        # BAŞLAT
wait_count 2
question=$(newest)
key Return                        # Hayır
wait_gone "$question"
wait_count 2
key Return                        # Kapat: "Geri yükleme yapılmadı; ..."
wait_count 1
shot 15-restore-refused.png
key alt+F4
finish

say "one table under another name"
# The window with the archive, another name and one table, the table list
# from the archive's record, and the closing message.
copy=${db}_dun
sql -e "DROP DATABASE IF EXISTS $copy"
start -H -R -T "-L$archive" "-A$copy" -Sstok
wait_count 1
shot 16-restore-as-window.png
click 612 263                     # the tables box's button
wait_count 1 "Geri Yüklenecek Tablolar"
shot 17-restore-tables.png
key Escape "Geri Yüklenecek Tablolar"
wait_count 0 "Geri Yüklenecek Tablolar"
click 517 372                     # BAŞLAT
wait_count 2
shot 18-restore-as-done.png
key Return
finish
sql -e "DROP DATABASE IF EXISTS $copy"

say "a database the server does not have"
start -H -B -Dselvira_ekran_yok -Lx
wait_count 1
key Return                        # BAŞLAT
wait_count 2
shot 11-missing-database.png
key Return
finish

say "every product schema"
before=$(ls "$bin/Yedekler")
start -H -B -T -Lx
wait_count 1
key Return                        # BAŞLAT
wait_count 2
shot 14-all-schemas-done.png
key Return
finish
for f in $(comm -13 <(echo "$before") <(ls "$bin/Yedekler")); do made+=("$f"); done

say "a restore to a moment"
if [ "$(sql -N -e 'SELECT @@log_bin')" = 1 ]; then
  mdb=${db}_an
  sql <<SQL
DROP DATABASE IF EXISTS $mdb;
CREATE DATABASE $mdb CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;
USE $mdb;
CREATE TABLE cari (id INT PRIMARY KEY, unvan VARCHAR(60) NOT NULL);
INSERT INTO cari SELECT seq, CONCAT('Müşteri ', seq) FROM seq_1_to_120;
CREATE TABLE fatura (id INT PRIMARY KEY, cari INT NOT NULL, tutar DECIMAL(12,2) NOT NULL);
INSERT INTO fatura SELECT seq, seq % 120 + 1, seq * 2.5 FROM seq_1_to_300;
SQL
  # Without a window, as its service runs it: the only window is the restore's.
  QT_QPA_PLATFORM=offscreen "$bin/arkavo" -E -G -T -Lx &
  archiver=$!
  pids+=($archiver)
  for _ in $(seq 1 100); do ls "$bin"/Yedekler/binlog/*/position.txt >/dev/null 2>&1 && break; sleep 0.1; done
  before=$(ls "$bin/Yedekler")
  "$bin/arkavo" -E -B "-D$mdb" -Lx
  for f in $(comm -13 <(echo "$before") <(ls "$bin/Yedekler")); do made+=("$f"); done
  # A mistake of the afternoon, and a worse one a second later.
  sleep 1
  sql -D "$mdb" -e "UPDATE fatura SET tutar = tutar * 1.2 WHERE id <= 150"
  sleep 1
  sql -D "$mdb" -e "DELETE FROM fatura"
  sleep 1
  sql -D "$mdb" -e "DROP TABLE cari"
  sleep 2                           # the archiver's lag is a few milliseconds
  start -H -R "-D$mdb" -L -Z
  wait_count 1
  shot 19-restore-moment.png
  click 556 402                     # the newest statement's "Bundan hemen önce"
  sleep 0.5
  shot 20-restore-just-before.png
  key alt+F4
  finish
  kill -TERM "$archiver"
  wait "$archiver" || true
  sql -e "DROP DATABASE $mdb"
else
  say "the server writes no binary log: 19 and 20 left out (start the script with ARKAVO_TEST_SERVER_BINLOG=1)"
fi

say "error messages"
start
for i in 1 2 3 4; do
  wait_count 2
  shot "$(printf '%02d-error-%d.png' $((6 + i)) "$i")"
  dialog=$(newest)
  key Return
  wait_gone "$dialog"
done
finish
say "done"
