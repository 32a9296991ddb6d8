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
#   restore peers (the paths a user would take instead, see restore_peers_*
#            below): `unzip -p <zip of the stock dump> | mariadb`,
#            `myloader -t 2` on a `mydumper -t 2` dump, and our restore of an
#            archive in the form written before statements grew (16 KB
#            INSERTs), with the server's own counters per path.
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

# --- Restore peers -----------------------------------------------------------
# The restore against what a user would run instead of it, on the same
# database: the stock client fed the zip of the stock dump, and myloader on a
# mydumper dump (both with two threads, as our restore has two sessions on
# this machine). Also our restore of an archive in the earlier form (16 KB
# INSERTs): made from the round's archive by cutting every INSERT as the
# earlier writer did (its counter rule), so the same rows arrive in 16 KB
# statements. For each path the server's counters are sampled around one
# run (SHOW GLOBAL STATUS differences), to say where the time goes.
peer_counters="Questions Com_insert Com_commit Com_begin Bytes_received Handler_commit Innodb_rows_inserted Innodb_os_log_fsyncs Innodb_log_writes Innodb_buffer_pool_wait_free"
status_snapshot() {  # file
  local filter
  filter=$(echo "$peer_counters" | sed 's/ /|/g')
  sql -N -e "SHOW GLOBAL STATUS" | awk -v f="^($filter)\$" '$1 ~ f { print $1, $2 }' >"$1"
}
status_delta() {  # name before after: appends "name counter delta" lines
  join "$2" "$3" | awk -v n="$1" '{ print n, $1, $3 - $2 }' >>"$work/counters"
}
# An archive in the earlier form: every INSERT of the script cut where the
# earlier writer's 16 KB counter would have closed it, each piece in its own
# BEGIN; ... COMMIT;.
old_budget_archive() {  # archive (in Yedekler) -> $work/old/<name>.zip
  local base=${db}_01012000_000000_000
  rm -rf "$work/old"; mkdir -p "$work/old"
  unzip -p "$install/Yedekler/$1" | LC_ALL=C awk '
    function out(s) { printf "%s\r\n", s }
    { sub(/\r$/, "") }
    begun == 1 {
      begun = 0
      out("BEGIN;")
      if ($0 ~ /^(INSERT|REPLACE) .* VALUES$/) { prefix = $0; out($0); c = length(prefix) + 2; rows = 1; next }
    }
    rows == 1 {
      row = substr($0, 1, length($0) - 1)
      c += length(row) + 2
      if ($0 ~ /;$/) { out($0); rows = 0; next }
      if (c > 16384 - 2 * length(row)) {
        out(row ";"); out("COMMIT;"); out("BEGIN;"); out(prefix); c = length(prefix) + 2; next
      }
      out($0); next
    }
    $0 == "BEGIN;" { begun = 1; next }
    { out($0) }' >"$work/old/$base.sql"
  (cd "$work/old" && zip -q -6 "$base.zip" "$base.sql" && rm -f "$base.sql")
  echo "$base.zip"
}
restore_peers_prepare() {  # once: the mydumper dump of the generated database
  rm -rf "$work/mydumper"
  mydumper -h 127.0.0.1 -P 3314 -u tervalon_net -p "$password" -t 2 -B "$db" -R -G \
    -o "$work/mydumper" >/dev/null 2>&1
}
restore_peers_round() {  # round archive
  local round=$1 archive=$2 old s1="$work/s1" s2="$work/s2"
  old=$(old_budget_archive "$archive")
  stat -c %s "$work/old/$old" >"$work/old_size"
  local counting=0
  [ "$round" = 1 ] && counting=1

  sql -e "DROP DATABASE $db"
  [ $counting = 1 ] && status_snapshot "$s1"
  measure peer_load sh -c "unzip -p '$work/peer.zip' | mariadb --no-defaults -h127.0.0.1 -P3314 \
    -utervalon_net -p$password --default-character-set=utf8mb4"
  [ $counting = 1 ] && { status_snapshot "$s2"; status_delta stock "$s1" "$s2"; }
  check "the stock client's restore of the stock dump"

  sql -e "DROP DATABASE $db"
  [ $counting = 1 ] && status_snapshot "$s1"
  measure myloader myloader -h 127.0.0.1 -P 3314 -u tervalon_net -p "$password" -t 2 \
    -d "$work/mydumper" -o
  [ $counting = 1 ] && { status_snapshot "$s2"; status_delta myloader "$s1" "$s2"; }
  check "myloader"

  sql -e "DROP DATABASE $db"
  [ $counting = 1 ] && status_snapshot "$s1"
  measure restore_again "$install/arkavo" -E -R -T "-L$archive"
  [ $counting = 1 ] && { status_snapshot "$s2"; status_delta ours "$s1" "$s2"; }
  check "our restore"

  sql -e "DROP DATABASE $db"
  cp "$work/old/$old" "$install/Yedekler/"
  [ $counting = 1 ] && status_snapshot "$s1"
  measure restore_old "$install/arkavo" -E -R -T "-L$old"
  [ $counting = 1 ] && { status_snapshot "$s2"; status_delta ours_old "$s1" "$s2"; }
  rm -f "$install/Yedekler/$old"
  check "our restore of the earlier form"
}
restore_peers_report() {
  local r p m ro ra
  ra=$(median "$work/restore_again" 1); p=$(median "$work/peer_load" 1)
  m=$(median "$work/myloader" 1); ro=$(median "$work/restore_old" 1)
  r=$(median "$work/restore" 1)
  echo "restore peers (medians of $rounds interleaved rounds; a shared machine: figures are noisy)"
  printf '  ours (round restore) %7.2f s   ours (next to the peers) %7.2f s (peak %s MB)\n' \
    "$r" "$ra" "$(median "$work/restore_again" 2)"
  printf '  unzip -p <stock dump zip> | mariadb %7.2f s   ratio %.2f / %.2f (target <= 0.65)\n' \
    "$p" "$(echo "$r / $p" | bc -l)" "$(echo "$ra / $p" | bc -l)"
  printf '  myloader -t 2 (mydumper -t 2 dump)  %7.2f s   ratio %.2f / %.2f (target <= 0.9)\n' \
    "$m" "$(echo "$r / $m" | bc -l)" "$(echo "$ra / $m" | bc -l)"
  printf '  ours, earlier 16 KB form (%d bytes) %7.2f s (peak %s MB)   ratio to the new form %.2f (target <= 1.1)\n' \
    "$(cat "$work/old_size")" "$ro" "$(median "$work/restore_old" 2)" "$(echo "$ro / $ra" | bc -l)"
  echo "  server counters of one run per path (SHOW GLOBAL STATUS differences):"
  awk '{ v[$1 " " $2] = $3; names[$1] = 1; counters[$2] = 1 }
       END {
         printf "    %-28s", "counter"; for (n in names) printf " %14s", n; printf "\n"
         for (c in counters) { printf "    %-28s", c; for (n in names) printf " %14s", v[n " " c]; printf "\n" }
       }' "$work/counters"
}

# The disk use is watched in a backup of its own, before the timed rounds:
# the watcher forks du fifty times a second, which would slow the timed job
# down by a fifth on two cores.
echo "disk pass"
rm -f "$install/Yedekler"/*
"$install/arkavo" -E -B "-D$db" -Lx &
watch_disk $! >"$work/disk"
wait $!

restore_peers_prepare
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
  restore_peers_round "$round" "$archive"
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
restore_peers_report
sql -e "DROP DATABASE IF EXISTS $db"
