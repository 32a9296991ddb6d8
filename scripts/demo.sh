#!/usr/bin/env bash
# The main job on a fresh machine, end to end: set up, build the program,
# start the local server (127.0.0.1:3314), create a sample product database,
# back it up with `arkavo -E -B`, drop it, restore it with `arkavo -E -R` and
# show that the rows are back. The server and the database stay for a look;
# the last line says how to stop the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_BUILD_DIR:-$root/build/release}
db=selvira_demo
password=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}
export ARKAVO_TEST_PASSWORD=$password

step() { printf '\n== %s\n' "$*"; }

step "Setting up and building (Release)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKAVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target arkavo arkavo-encode-password
bin=$build/bin

step "Starting the local server on 127.0.0.1:3314"
# The server stays for a look at the restored database; the demo says so at
# its end, also when it stops early, and how to stop it.
owned=$(mktemp -u "${TMPDIR:-/tmp}/arkavo-demo-server.XXXXXX")
stop_command="${ARKAVO_TEST_SERVER_DIR:+ARKAVO_TEST_SERVER_DIR=$ARKAVO_TEST_SERVER_DIR }scripts/test-server.sh stop"
left_running() {
  if [ -e "$owned" ]; then
    rm -f "$owned"
    echo "demo: the test server started for the demo still runs on 127.0.0.1:3314 (the database $db" \
      "with it); stop it with: $stop_command"
  elif "$root/scripts/test-server.sh" status >/dev/null 2>&1; then
    echo "demo: the test server was running before the demo and still runs; stop it with: $stop_command"
  fi
}
trap left_running EXIT
"$root/scripts/test-server.sh" start --owner-file "$owned"
"$root/scripts/test-server.sh" conf "$bin"
mkdir -p "$bin/Yedekler" "$bin/Logs"

sql() { mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net "-p$password" --default-character-set=utf8mb4 "$@"; }

step "Creating the sample database $db"
sql <<SQL
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;
USE $db;
CREATE TABLE stok (
  id INT PRIMARY KEY AUTO_INCREMENT,
  ad VARCHAR(100) NOT NULL,
  fiyat DECIMAL(10,2) NOT NULL,
  eklendi DATETIME NOT NULL,
  notlar TEXT NULL
);
CREATE TABLE stok_log (id INT PRIMARY KEY AUTO_INCREMENT, stok_id INT, olay VARCHAR(40));
INSERT INTO stok (ad, fiyat, eklendi, notlar) VALUES
  ('Çay bardağı', 12.50, '2024-03-05 14:23:01', 'İnce belli, "klasik"'),
  ('Şeker (1 kg)', 34.90, '2024-03-05 14:25:00', 'O''Brien\'in tavsiyesi\\nsatır'),
  ('Ğ-Ü-İ-Ö-Ş-Ç-ı', 0.99, '2024-03-06 09:00:00', NULL),
  ('Emoji 😀 kupası', 149.00, '2024-03-07 18:30:15', 'dört baytlık karakter');
DELIMITER ;;
CREATE PROCEDURE stok_say(OUT adet INT)
BEGIN
  SELECT COUNT(*) INTO adet FROM stok;
END;;
CREATE TRIGGER stok_ekle AFTER INSERT ON stok FOR EACH ROW
BEGIN
  INSERT INTO stok_log (stok_id, olay) VALUES (NEW.id, 'eklendi; kayıt');
END;;
DELIMITER ;
SQL
sql -e "SELECT id, ad, fiyat, eklendi FROM $db.stok ORDER BY id"
before=$(sql -N -e "CHECKSUM TABLE $db.stok, $db.stok_log")

step "Backup: arkavo -E -B -D$db -Lx"
before_list=$(ls "$bin/Yedekler")
"$bin/arkavo" -E -B "-D$db" -Lx
archive=$(comm -13 <(echo "$before_list") <(ls "$bin/Yedekler") | grep "^${db}_.*\.zip$" | tail -n 1)
[ -n "$archive" ] || { echo "demo: no archive was written" >&2; exit 1; }
unzip -l "$bin/Yedekler/$archive"

step "Dropping $db"
sql -e "DROP DATABASE $db"
sql -e "SHOW DATABASES LIKE '$db'"

step "Restore: arkavo -E -R -T -L$archive"
"$bin/arkavo" -E -R -T "-L$archive"
tail -n 1 "$bin/Logs/Restore.Log"

step "The rows are back"
sql -e "SELECT id, ad, fiyat, eklendi, notlar FROM $db.stok ORDER BY id"
sql -e "SHOW PROCEDURE STATUS WHERE Db = '$db'" | cut -f1-3
sql -e "SHOW TRIGGERS FROM $db" | cut -f1-3
after=$(sql -N -e "CHECKSUM TABLE $db.stok, $db.stok_log")
if [ "$before" = "$after" ]; then
  echo "demo: checksums match after the restore"
else
  echo "demo: checksums differ" >&2; echo "$before" >&2; echo "$after" >&2; exit 1
fi
