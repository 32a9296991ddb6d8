#!/usr/bin/env bash
# The whole backup job (`arkavo -E -B -D<db>`: dump and archive) against
# mariadb-dump followed by zip -6 on the same database, and the whole restore
# job (`arkavo -E -R -T -L<archive>`) against unzip followed by the stock
# mariadb client on the same archive (so both run the same script), in one run. Prints wall times, peak memory, archive sizes
# and the ratios.
#   bench/jobs_bench.sh [rows]      (default 1200000 rows, about 250 MB of dump)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_BUILD_DIR:-$root/build/release}
rows=${1:-1200000}
db=selvira_bench
password=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}
export ARKAVO_TEST_PASSWORD=$password
work=$(mktemp -d /tmp/arkavo-jobs-bench.XXXXXX)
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

sql() { mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net "-p$password" --default-character-set=utf8mb4 "$@"; }

echo "generating $db with $rows rows ..."
sql <<SQL
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;
USE $db;
CREATE TABLE hareket (
  id INT PRIMARY KEY, ad VARCHAR(120), aciklama TEXT, tutar DECIMAL(12,2),
  miktar DOUBLE, tarih DATETIME, gun DATE, aktif TINYINT, kod CHAR(8)
) ENGINE=InnoDB;
INSERT INTO hareket
SELECT seq,
       CONCAT('Müşteri Çağrı Şükrü Öztürk İğdır ', seq, ' ''tırnak'' "çift"'),
       IF(seq % 7 = 0, NULL, CONCAT('Açıklama satırı ', seq, '\nikinci satır \\\\ ters bölü ğüşıöç ', MD5(seq))),
       (seq % 100000) / 7, seq / 3.0, '2024-03-05 14:23:01' + INTERVAL seq SECOND,
       '2024-01-01' + INTERVAL (seq % 3650) DAY, seq % 2, LPAD(seq % 100000, 8, '0')
FROM seq_1_to_$rows;
CREATE TABLE belge (id INT PRIMARY KEY, veri BLOB) ENGINE=InnoDB;
INSERT INTO belge SELECT seq, RANDOM_BYTES(1024) FROM seq_1_to_$((rows / 40));
DELIMITER ;;
CREATE PROCEDURE say(OUT n INT) BEGIN SELECT COUNT(*) INTO n FROM hareket; END;;
CREATE TRIGGER belge_ekle BEFORE INSERT ON belge FOR EACH ROW BEGIN SET NEW.id = NEW.id; END;;
DELIMITER ;
SQL
before=$(sql -N -e "CHECKSUM TABLE $db.hareket, $db.belge")

measure() {  # label, command...  -> prints wall seconds and peak MB, sets $wall
  local label=$1; shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@"
  read -r wall peak user sys <"$work/time"
  printf '%-34s wall %7.2f s  cpu %6.2f s  peak %6.1f MB\n' "$label" "$wall" "$(echo "$user + $sys" | bc)" "$(echo "$peak / 1024" | bc -l)"
}

echo
echo "== backup"
measure "arkavo -E -B (dump + archive)" "$install/arkavo" -E -B "-D$db" -Lx
ours=$wall
archive=$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
ours_size=$(stat -c %s "$install/Yedekler/$archive")
measure "mariadb-dump" sh -c "mariadb-dump --no-defaults -h127.0.0.1 -P3314 -utervalon_net -p$password \
  --default-character-set=utf8mb4 --net-buffer-length=16384 --routines --triggers --databases $db >$work/peer.sql"
peer_dump=$wall
measure "zip -6" zip -q -6 -j "$work/peer.zip" "$work/peer.sql"
peer_zip=$wall
peer_size=$(stat -c %s "$work/peer.zip")
printf 'backup: ours %.2f s, peers %.2f s, ratio %.2f (target <= 0.5)\n' "$ours" "$(echo "$peer_dump + $peer_zip" | bc)" \
  "$(echo "$ours / ($peer_dump + $peer_zip)" | bc -l)"
printf 'archive: ours %d bytes, zip -6 %d bytes, ratio %.3f (target <= 1.05)\n' "$ours_size" "$peer_size" \
  "$(echo "$ours_size / $peer_size" | bc -l)"

echo
echo "== restore"
sql -e "DROP DATABASE $db"
measure "arkavo -E -R (extract + restore)" "$install/arkavo" -E -R -T "-L$archive"
ours=$wall
after=$(sql -N -e "CHECKSUM TABLE $db.hareket, $db.belge")
[ "$before" = "$after" ] && echo "checksums match after our restore" || { echo "checksums differ after our restore" >&2; exit 1; }
sql -e "DROP DATABASE $db"
measure "unzip (our archive)" unzip -q -o "$install/Yedekler/$archive" -d "$work/peer"
peer_unzip=$wall
measure "mariadb < our script" sh -c "mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net -p$password \
  --default-character-set=utf8mb4 <$work/peer/${archive%.zip}.sql"
peer_load=$wall
after=$(sql -N -e "CHECKSUM TABLE $db.hareket, $db.belge")
[ "$before" = "$after" ] && echo "checksums match after the stock client's restore" || echo "checksums differ after the stock client's restore" >&2
printf 'restore: ours %.2f s, peers %.2f s, ratio %.2f\n' "$ours" "$(echo "$peer_unzip + $peer_load" | bc)" \
  "$(echo "$ours / ($peer_unzip + $peer_load)" | bc -l)"
sql -e "DROP DATABASE IF EXISTS $db"
