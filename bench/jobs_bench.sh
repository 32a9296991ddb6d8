#!/usr/bin/env bash
# The whole jobs against their stock counterparts and against mydumper on
# one generated database, in one run, interleaved round by round, medians
# printed:
#   backup:  `arkavo -E -B -D<db>` (dump and archive in one stream) against
#            mariadb-dump followed by zip -6, and against mydumper on two
#            threads with and without its compression; archive sizes; the
#            peak disk use in Yedekler while a backup runs (watched in an
#            untimed run).
#   restore: `arkavo -E -R -T -L<archive>` (read from the archive as it
#            inflates, rows on parallel sessions) against
#            `unzip -p <archive> | mariadb` on the same archive, so both run
#            the same script, and against myloader on two threads reading
#            mydumper's compressed dump.
#   restore peers (the paths a user would take instead, see restore_peers_*
#            below): `unzip -p <zip of the stock dump> | mariadb`,
#            `myloader -t 2` on a `mydumper -t 2` dump, and our restore of an
#            archive in the form written before statements grew (16 KB
#            INSERTs), with the server's own counters per path.
# Peak memory (RSS) of each job is printed too.
#
# JOBS_BENCH_VERIFY=1 measures only what the restore's check costs: after one
# backup, the restore with [restore] Verify=0 against Verify=1 on the same
# archive, interleaved round by round, medians and the share the check adds
# (target <= 0.15). JOBS_BENCH_BASELINE=<path of another arkavo binary> runs
# that one's pair in the same rounds as well, for a before/after comparison.
#
# Two shapes of database:
#   the product's (default): several yearly movement tables of text,
#     numbers and dates, a table of binary documents, a routine and a
#     trigger;
#   many small tables (JOBS_BENCH_TABLES=<count>): that many tables of a few
#     rows each, as a database with a large schema.
#   bench/jobs_bench.sh [rows per table] [rounds]
#   The product's shape: 300000 rows x 4 tables by default, about 330 MB of
#   script; 3000000 rows makes it ten times larger (about 3 GB, an hour a
#   round on two cores). Many small tables: 50 rows per table by default,
#   e.g. JOBS_BENCH_TABLES=5000 bench/jobs_bench.sh.
#   The default is 3 rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
small_tables=${JOBS_BENCH_TABLES:-0}
if [ "$small_tables" -gt 0 ]; then rows=${1:-50}; else rows=${1:-300000}; fi
rounds=${2:-3}
db=selvira_bench
. "$root/bench/bench_install.sh" arkavo-jobs-bench

sql() { mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net "-p$password" --default-character-set=utf8mb4 "$@"; }
peer_account=(-h 127.0.0.1 -P 3314 -u tervalon_net -p "$password" -t 2 -v 1)

generate_product() {
  echo "generating $db: 4 tables of $rows rows and $((rows / 10)) documents ..." >&2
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
}

generate_small_tables() {
  echo "generating $db: $small_tables tables of $rows rows ..." >&2
  for n in $(seq -w 1 "$small_tables"); do
    cat <<SQL
CREATE TABLE kart_$n (
  id INT PRIMARY KEY, ad VARCHAR(60), tutar DECIMAL(12,2), tarih DATETIME
) ENGINE=InnoDB;
INSERT INTO kart_$n SELECT seq, CONCAT('Kart ğüşıöç ', seq), seq / 7, '2024-01-01' + INTERVAL seq HOUR
FROM seq_1_to_$rows;
SQL
  done
}

{
  echo "DROP DATABASE IF EXISTS $db;"
  echo "CREATE DATABASE $db CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;"
  echo "USE $db;"
  if [ "$small_tables" -gt 0 ]; then generate_small_tables; else generate_product; fi
} | sql
tables=$(sql -N -e "SET SESSION group_concat_max_len = 16777216;
  SELECT GROUP_CONCAT(CONCAT('$db.', table_name) ORDER BY table_name)
  FROM information_schema.tables WHERE table_schema = '$db'")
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
  rm -rf "$work/peers_mydumper"
  mydumper -h 127.0.0.1 -P 3314 -u tervalon_net -p "$password" -t 2 -B "$db" -R -G \
    -o "$work/peers_mydumper" >/dev/null 2>&1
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
    -d "$work/peers_mydumper" -o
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

# --- The restore's check -----------------------------------------------------
# An installation of `binary` in $work/<name>, [restore] Verify set to `verify`,
# with the archive in its Yedekler.
verify_install() {  # name binary verify archive
  local dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/Yedekler" "$dir/Logs"
  cp "$2" "$dir/arkavo"
  { cat "$install/arkavo.conf"; printf '\n[restore]\nVerify=%s\n' "$3"; } >"$dir/arkavo.conf"
  cp "$install/Yedekler/$4" "$dir/Yedekler/"
}
verify_only() {
  rm -f "$install/Yedekler"/*
  "$install/arkavo" -E -B "-D$db" -Lx
  local archive names=(off on) name
  archive=$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
  verify_install off "$install/arkavo" 0 "$archive"
  verify_install on "$install/arkavo" 1 "$archive"
  if [ -n "${JOBS_BENCH_BASELINE:-}" ]; then
    verify_install base_off "$JOBS_BENCH_BASELINE" 0 "$archive"
    verify_install base_on "$JOBS_BENCH_BASELINE" 1 "$archive"
    names+=(base_off base_on)
  fi
  for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds"
    for name in "${names[@]}"; do
      sql -e "DROP DATABASE $db"
      measure "v_$name" "$work/$name/arkavo" -E -R -T "-L$archive"
      check "the restore ($name)"
      if [ "${name%off}" = "$name" ] && ! tail -n 1 "$work/$name/Logs/Restore.Log" | grep -q 'doğrulandı'; then
        echo "the restore ($name) was not verified" >&2; exit 1
      fi
    done
  done
  echo
  echo "restore with and without its check: medians of $rounds interleaved rounds (wall s, peak MB)"
  local pair off on
  for pair in ":" "base_:baseline "; do
    [ -f "$work/v_${pair%%:*}on" ] || continue
    off=$(median "$work/v_${pair%%:*}off" 1); on=$(median "$work/v_${pair%%:*}on" 1)
    printf '  %sVerify=0 %7.2f s (peak %s MB)   Verify=1 %7.2f s (peak %s MB)   the check adds %.2f (target <= 0.15)\n' \
      "${pair#*:}" "$off" "$(median "$work/v_${pair%%:*}off" 2)" "$on" "$(median "$work/v_${pair%%:*}on" 2)" \
      "$(echo "$on / $off - 1" | bc -l)"
  done
  echo "every round (wall s):"
  for name in "${names[@]}"; do
    printf '  %-9s %s\n' "$name" "$(cut -d' ' -f1 "$work/v_$name" | paste -sd' ')"
  done
  sql -e "DROP DATABASE IF EXISTS $db"
}
if [ "${JOBS_BENCH_VERIFY:-0}" = 1 ]; then
  verify_only
  exit 0
fi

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
  if [ "$round" = 1 ]; then  # untimed: zip -6 of our own script
    unzip -p "$install/Yedekler/$archive" >"$work/ours.sql"
    stat -c %s "$work/ours.sql" >"$work/script_size"
    zip -q -6 -j "$work/ours.zip" "$work/ours.sql"
    stat -c %s "$work/ours.zip" >"$work/same_size"
    rm -f "$work/ours.sql" "$work/ours.zip"
  fi
  measure dump sh -c "mariadb-dump --no-defaults -h127.0.0.1 -P3314 -utervalon_net -p$password \
    --default-character-set=utf8mb4 --routines --triggers --databases $db >$work/peer.sql"
  rm -f "$work/peer.zip"
  measure zip zip -q -6 -j "$work/peer.zip" "$work/peer.sql"
  stat -c %s "$work/peer.zip" >"$work/peer_size"
  rm -f "$work/peer.sql"
  rm -rf "$work/dump_mydumper"
  measure mydumper mydumper "${peer_account[@]}" -B "$db" -R -G -o "$work/dump_mydumper"
  rm -rf "$work/dump_mydumper" "$work/dump_mydumper_c"
  measure mydumper_c mydumper "${peer_account[@]}" -B "$db" -R -G -c -o "$work/dump_mydumper_c"
  du -sb "$work/dump_mydumper_c" | cut -f1 >"$work/mydumper_size"

  sql -e "DROP DATABASE $db"
  # The restore reads its archive's entry through once (size and CRC-32)
  # before the first statement runs; unzip -t does the same reading with
  # zlib, an upper bound of that pass's share.
  measure check unzip -tq "$install/Yedekler/$archive"
  measure restore "$install/arkavo" -E -R -T "-L$archive"
  check "our restore"
  sql -e "DROP DATABASE $db"
  measure load sh -c "unzip -p '$install/Yedekler/$archive' | mariadb --no-defaults -h127.0.0.1 -P3314 \
    -utervalon_net -p$password --default-character-set=utf8mb4"
  check "the stock client's restore"
  sql -e "DROP DATABASE $db"
  measure myloader myloader "${peer_account[@]}" -B "$db" -d "$work/dump_mydumper_c"
  check "myloader's restore"
  restore_peers_round "$round" "$archive"
done

m() { median "$work/$1" "${2:-1}"; }
ratio() { echo "$1 / $2" | bc -l; }
b=$(m backup); d=$(m dump); z=$(m zip); md=$(m mydumper); mc=$(m mydumper_c)
r=$(m restore); l=$(m load); ml=$(m myloader)
size=$(cat "$work/size"); peer_size=$(cat "$work/peer_size"); mydumper_size=$(cat "$work/mydumper_size")
disk=$(sort -g "$work/disk" | tail -n 1)
echo
echo "medians of $rounds interleaved rounds (wall seconds, peak RSS in MB)"
printf 'backup   ours %.2f s (peak %s MB)\n' "$b" "$(m backup 2)"
printf '         mariadb-dump %.2f s + zip -6 %.2f s = %.2f s   ratio %.2f (target <= 0.3)\n' \
  "$d" "$z" "$(echo "$d + $z" | bc -l)" "$(ratio "$b" "($d + $z)")"
printf '         mydumper -t 2 -c %.2f s (peak %s MB)   ratio %.2f (target <= 1)\n' \
  "$mc" "$(m mydumper_c 2)" "$(ratio "$b" "$mc")"
printf '         mydumper -t 2 (no compression) %.2f s (peak %s MB)   ratio %.2f\n' \
  "$md" "$(m mydumper 2)" "$(ratio "$b" "$md")"
printf '         mariadb-dump alone %.2f s   ratio %.2f\n' "$d" "$(ratio "$b" "$d")"
same_size=$(cat "$work/same_size"); script_size=$(cat "$work/script_size")
printf 'archive  ours %d bytes of a %d-byte script   zip -6 of the same script %d bytes   ratio %.3f (target <= 1.05)\n' \
  "$size" "$script_size" "$same_size" "$(ratio "$size" "$same_size")"
printf '         zip -6 of mariadb-dump'"'"'s script %d bytes   ratio %.3f\n' \
  "$peer_size" "$(ratio "$size" "$peer_size")"
printf '         mydumper -c %d bytes   ratio %.3f\n' "$mydumper_size" "$(ratio "$size" "$mydumper_size")"
printf 'disk     peak in Yedekler %d bytes   ratio to the archive %.3f (target <= 1.1)\n' \
  "$disk" "$(ratio "$disk" "$size")"
printf 'restore  ours %.2f s (peak %s MB)\n' "$r" "$(m restore 2)"
printf '         its check pass, as unzip -t %.2f s   share of the restore %.2f\n' \
  "$(m check)" "$(ratio "$(m check)" "$r")"
printf '         unzip -p | mariadb %.2f s   ratio %.2f (target <= 0.45)\n' "$l" "$(ratio "$r" "$l")"
printf '         myloader -t 2 %.2f s (peak %s MB)   ratio %.2f (target <= 1)\n' \
  "$ml" "$(m myloader 2)" "$(ratio "$r" "$ml")"
echo "every round (wall s, peak MB):"
for name in backup dump zip mydumper mydumper_c restore load myloader; do
  printf '  %-10s %s\n' "$name" "$(cut -d' ' -f1 "$work/$name" | paste -sd' ')"
done
restore_peers_report
sql -e "DROP DATABASE IF EXISTS $db"
