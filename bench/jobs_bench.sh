#!/usr/bin/env bash
# The whole jobs against their stock counterparts on one generated database,
# in one run, interleaved round by round, medians printed:
#   backup:  `arkavo -E -B -D<db>` (dump and archive in one stream) against
#            mariadb-dump followed by zip -6; archive sizes; the peak disk use
#            in Yedekler while a backup runs (watched in an untimed run).
#   restore: `arkavo -E -R -T -L<archive>` (read from the archive as it
#            inflates, rows on parallel sessions) against
#            `unzip -p <archive> | mariadb` on the same archive, so both run
#            the same script.
# Peak memory (RSS) of each job is printed too.
#
# The database is shaped like a product's: several yearly movement tables of
# text, numbers and dates, a table of binary documents, a routine and a
# trigger.
#   bench/jobs_bench.sh [rows per movement table] [rounds]
#   (default 300000 rows x 4 tables, about 260 MB of script; 3 rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKAVO_BUILD_DIR:-$root/build/release}
rows=${1:-300000}
rounds=${2:-3}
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

echo "generating $db: 4 tables of $rows rows and $((rows / 10)) documents ..."
{
  echo "DROP DATABASE IF EXISTS $db;"
  echo "CREATE DATABASE $db CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;"
  echo "USE $db;"
  for year in 2021 2022 2023 2024; do
    cat <<SQL
CREATE TABLE hareket_$year (
  id INT PRIMARY KEY, ad VARCHAR(120), aciklama TEXT, tutar DECIMAL(12,2),
  miktar DOUBLE, tarih DATETIME, gun DATE, aktif TINYINT, kod CHAR(8), KEY (gun)
) ENGINE=InnoDB;
INSERT INTO hareket_$year
SELECT seq,
       CONCAT('Müşteri Çağrı Şükrü Öztürk İğdır ', seq, ' ''tırnak'' "çift"'),
       IF(seq % 7 = 0, NULL, CONCAT('Açıklama satırı ', seq, '\nikinci satır \\\\ ters bölü ğüşıöç ', MD5(seq))),
       (seq % 100000) / 7, seq / 3.0, '$year-01-01 08:00:00' + INTERVAL seq SECOND,
       '$year-01-01' + INTERVAL (seq % 365) DAY, seq % 2, LPAD(seq % 100000, 8, '0')
FROM seq_1_to_$rows;
SQL
  done
  cat <<SQL
CREATE TABLE belge (id INT PRIMARY KEY, veri BLOB) ENGINE=InnoDB;
INSERT INTO belge SELECT seq, RANDOM_BYTES(1024) FROM seq_1_to_$((rows / 10));
DELIMITER ;;
CREATE PROCEDURE say(OUT n INT) BEGIN SELECT COUNT(*) INTO n FROM hareket_2024; END;;
CREATE TRIGGER belge_ekle BEFORE INSERT ON belge FOR EACH ROW BEGIN SET NEW.id = NEW.id; END;;
DELIMITER ;
SQL
} | sql
tables="$db.hareket_2021, $db.hareket_2022, $db.hareket_2023, $db.hareket_2024, $db.belge"
before=$(sql -N -e "CHECKSUM TABLE $tables")
check() {  # label
  local after
  after=$(sql -N -e "CHECKSUM TABLE $tables")
  [ "$before" = "$after" ] || { echo "checksums differ after $1" >&2; exit 1; }
}

# measure <name> <command...>: runs it, appends "wall peak_mb" to $work/<name>.
measure() {
  local name=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@"
  read -r wall peak <"$work/time"
  echo "$wall $(echo "scale=1; $peak / 1024" | bc)" >>"$work/$name"
}
# The largest total size of Yedekler seen while `pid` runs.
watch_disk() {
  local pid=$1 peak=0 size
  while kill -0 "$pid" 2>/dev/null; do
    size=$(du -sb "$install/Yedekler" | cut -f1)
    [ "$size" -gt "$peak" ] && peak=$size
    sleep 0.02
  done
  echo "$peak"
}
median() {  # file column
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The disk use is watched in a backup of its own, before the timed rounds:
# the watcher forks du fifty times a second, which would slow the timed job
# down by a fifth on two cores.
echo "disk pass"
rm -f "$install/Yedekler"/*
"$install/arkavo" -E -B "-D$db" -Lx &
watch_disk $! >"$work/disk"
wait $!

for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds"
  rm -f "$install/Yedekler"/*
  measure backup "$install/arkavo" -E -B "-D$db" -Lx
  archive=$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
  stat -c %s "$install/Yedekler/$archive" >"$work/size"
  measure dump sh -c "mariadb-dump --no-defaults -h127.0.0.1 -P3314 -utervalon_net -p$password \
    --default-character-set=utf8mb4 --routines --triggers --databases $db >$work/peer.sql"
  rm -f "$work/peer.zip"
  measure zip zip -q -6 -j "$work/peer.zip" "$work/peer.sql"
  stat -c %s "$work/peer.zip" >"$work/peer_size"
  rm -f "$work/peer.sql"

  sql -e "DROP DATABASE $db"
  measure restore "$install/arkavo" -E -R -T "-L$archive"
  check "our restore"
  sql -e "DROP DATABASE $db"
  measure load sh -c "unzip -p '$install/Yedekler/$archive' | mariadb --no-defaults -h127.0.0.1 -P3314 \
    -utervalon_net -p$password --default-character-set=utf8mb4"
  check "the stock client's restore"
done

b=$(median "$work/backup" 1); d=$(median "$work/dump" 1); z=$(median "$work/zip" 1)
r=$(median "$work/restore" 1); l=$(median "$work/load" 1)
size=$(cat "$work/size"); peer_size=$(cat "$work/peer_size")
disk=$(sort -g "$work/disk" | tail -n 1)
echo
echo "medians of $rounds rounds"
printf 'backup   ours %7.2f s (peak %s MB)   mariadb-dump %.2f s + zip -6 %.2f s   ratio %.2f (target <= 0.3)\n' \
  "$b" "$(median "$work/backup" 2)" "$d" "$z" "$(echo "$b / ($d + $z)" | bc -l)"
printf 'archive  ours %d bytes   zip -6 %d bytes   ratio %.3f (target <= 1.05)\n' \
  "$size" "$peer_size" "$(echo "$size / $peer_size" | bc -l)"
printf 'disk     peak in Yedekler %d bytes   ratio to the archive %.3f (target <= 1.1)\n' \
  "$disk" "$(echo "$disk / $size" | bc -l)"
printf 'restore  ours %7.2f s (peak %s MB)   unzip -p | mariadb %.2f s   ratio %.2f (target <= 0.65)\n' \
  "$r" "$(median "$work/restore" 2)" "$l" "$(echo "$r / $l" | bc -l)"
sql -e "DROP DATABASE IF EXISTS $db"
