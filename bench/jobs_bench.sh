#!/usr/bin/env bash
# The whole jobs against their stock counterparts and against mydumper on
# one generated database, with the whole run (the server included) pinned
# with taskset to 2 cores and then to 4, in interleaved rounds (every round
# runs every comparison on 2 cores, then on 4), medians and their spread
# printed for each core count:
#   backup:  `arkavo -E -B -D<db>` (dump and archive in one stream) against
#            `mariadb-dump | gzip -6` and `mydumper -t <cores> -c`; the
#            archive against gzip -6 of the very same script; the peak disk
#            use in Yedekler while a backup runs (watched in an untimed run).
#   restore: `arkavo -E -R -T -L<archive>` with its check on, and with it off
#            ([restore] Verify=0: the check's share), against
#            `unzip -p <zip of the stock dump> | mariadb` and against
#            `myloader -t <cores>` on a `mydumper -t <cores> -c` dump; also
#            our restore of an archive in the form written before statements
#            grew (16 KB INSERTs).
# Peak memory (RSS) of each job is printed too, and for one round on each
# core count the server's counters of each restore (SHOW GLOBAL STATUS
# differences: Handler_*, Innodb_*, Com_*) and the server's CPU seconds, to
# say where the time goes.
#
# JOBS_BENCH_RESTORE_AS=1 measures only what a restore into another name
# costs (every statement read for its references to the database): after one
# backup, the restore into the database's own name against the restore of
# the same archive as <db>_kopya (-A), both with their check, interleaved
# round by round on each core count, medians and the share the rename adds.
#
# JOBS_BENCH_VERIFY=1 measures only what the restore's check costs: after one
# backup, the restore with [restore] Verify=0 against Verify=1 on the same
# archive, interleaved round by round, on each core count, medians and the
# share the check adds (target <= 0.08). JOBS_BENCH_BASELINE=<path of another
# arkavo binary> runs that one's restores in the same rounds as well, for a
# before/after comparison.
#
# Two shapes of database:
#   the product's (default): four yearly movement tables of text, numbers
#     and dates, each with a unique key and three plain ones, customers and
#     their orders (a foreign key, a generated column, secondary keys), a
#     table of binary documents, a routine and a trigger;
#   many small tables (JOBS_BENCH_TABLES=<count>): that many tables of a few
#     rows each, as a database with a large schema.
#   bench/jobs_bench.sh [rows per table] [rounds]
#   The product's shape: 300000 rows x 4 tables by default, about 330 MB of
#   script. Many small tables: 50 rows per table by default, e.g.
#   JOBS_BENCH_TABLES=5000 bench/jobs_bench.sh. The default is 3 rounds.
#   JOBS_BENCH_CORES="2 4" sets the core counts, JOBS_BENCH_CPUS_<n>="a,b,..."
#   which processors each uses (default: the last n the machine has).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
small_tables=${JOBS_BENCH_TABLES:-0}
if [ "$small_tables" -gt 0 ]; then rows=${1:-50}; else rows=${1:-300000}; fi
rounds=${2:-3}
core_counts=${JOBS_BENCH_CORES:-"2 4"}
db=selvira_bench
. "$root/bench/bench_install.sh" arkavo-jobs-bench
server_dir=${ARKAVO_TEST_SERVER_DIR:-/tmp/arkavo-test-server-3314}

sql() { mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net "-p$password" --default-character-set=utf8mb4 "$@"; }
account=(-h 127.0.0.1 -P 3314 -u tervalon_net -p "$password" -v 1)

generate_product() {
  echo "generating $db: 4 tables of $rows rows, $((rows / 10)) customers, $((rows / 2)) orders, $((rows / 10)) documents ..." >&2
  for year in 2021 2022 2023 2024; do
    cat <<SQL
CREATE TABLE hareket_$year (
  id INT PRIMARY KEY, ad VARCHAR(120), aciklama TEXT, tutar DECIMAL(12,2),
  miktar DOUBLE, tarih DATETIME, gun DATE, aktif TINYINT, kod CHAR(8),
  UNIQUE KEY fis (kod, id), KEY gun (gun), KEY ad (ad(40)), KEY tarih_tutar (tarih, tutar)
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
CREATE TABLE cari (
  id INT PRIMARY KEY, unvan VARCHAR(100) NOT NULL, vergi_no CHAR(10) NOT NULL, il VARCHAR(30),
  UNIQUE KEY vergi_no (vergi_no), KEY unvan (unvan), KEY il (il)
) ENGINE=InnoDB;
INSERT INTO cari SELECT seq, CONCAT('Öztürk Ticaret ', seq), LPAD(seq, 10, '0'),
  ELT(1 + seq % 5, 'İstanbul', 'Ankara', 'İzmir', 'Muğla', 'Iğdır') FROM seq_1_to_$((rows / 10));
CREATE TABLE siparis (
  id INT PRIMARY KEY, cari_id INT NOT NULL, adet INT, fiyat DECIMAL(10,2),
  tutar DECIMAL(14,2) AS (adet * fiyat) STORED, tarih DATE,
  KEY cari_id (cari_id), KEY tarih (tarih),
  CONSTRAINT siparis_cari FOREIGN KEY (cari_id) REFERENCES cari (id)
) ENGINE=InnoDB;
INSERT INTO siparis (id, cari_id, adet, fiyat, tarih)
SELECT seq, 1 + seq % $((rows / 10)), seq % 40, (seq % 1000) / 3, '2024-01-01' + INTERVAL (seq % 365) DAY
FROM seq_1_to_$((rows / 2));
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
# What the database holds, row by row: CHECKSUM TABLE reads bytes of a
# generated column that differ between two tables of the same rows, so
# every table's rows are summed from their values instead.
fingerprint_sql=""
while IFS=$'\t' read -r table columns; do
  [ -n "$fingerprint_sql" ] && fingerprint_sql+=" UNION ALL "
  nulls=$(echo "$columns" | sed 's/`\([^`]*\)`/ISNULL(`\1`)/g')
  fingerprint_sql+="SELECT '$table', COUNT(*), SUM(CRC32(CONCAT_WS(0x1F, $columns, CONCAT($nulls)))) FROM $db.\`$table\`"
done < <(sql -N -e "SET SESSION group_concat_max_len = 16777216;
  SELECT TABLE_NAME, GROUP_CONCAT(CONCAT('\`', COLUMN_NAME, '\`') ORDER BY ORDINAL_POSITION)
  FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '$db' GROUP BY TABLE_NAME ORDER BY TABLE_NAME")
before=$(sql -N -e "$fingerprint_sql")
check() {  # label
  local after
  after=$(sql -N -e "$fingerprint_sql")
  [ "$before" = "$after" ] || { echo "the rows differ after $1" >&2; exit 1; }
}

# --- Pinning -----------------------------------------------------------------
server_pid() { head -n 1 "$server_dir/mariadbd.pid"; }
cpus_for() {  # cores -> processor list
  local var="JOBS_BENCH_CPUS_$1" n
  if [ -n "${!var:-}" ]; then echo "${!var}"; return; fi
  n=$(nproc)
  [ "$1" -le "$n" ] || { echo "only $n processors, $1 asked for" >&2; exit 1; }
  seq -s, $((n - $1)) $((n - 1))
}
# Pins the server's threads, and the benchmark's commands from now on, to
# the processors of `cores`.
cpus=""
pin() {  # cores
  cpus=$(cpus_for "$1")
  taskset -a -p -c "$cpus" "$(server_pid)" >/dev/null
}
unpin() { taskset -a -p -c "0-$(($(nproc) - 1))" "$(server_pid)" >/dev/null; }
trap 'unpin 2>/dev/null || true; rm -rf "$work"' EXIT

# The server's CPU seconds so far.
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$(server_pid)/stat"; }
# measure <name> <command...>: runs it on the pinned processors, appends
# "wall peak_mb server_cpu_s" to $work/<name>.
measure() {
  local name=$1 s0 s1; shift
  s0=$(server_cpu)
  /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cpus" "$@"
  s1=$(server_cpu)
  read -r wall peak <"$work/time"
  echo "$wall $(echo "scale=1; $peak / 1024" | bc) $(echo "$s1 - $s0" | bc)" >>"$work/$name"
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
spread() {  # file column: "min-max"
  cut -d' ' -f"$2" "$1" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'
}

# --- Installations -----------------------------------------------------------
# An installation of `binary` in $work/<name>, [restore] Verify set to `verify`.
variant() {  # name binary verify
  local dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/Yedekler" "$dir/Logs"
  cp "$2" "$dir/arkavo"
  { cat "$install/arkavo.conf"; printf '\n[restore]\nVerify=%s\n' "$3"; } >"$dir/arkavo.conf"
}
restore_with() {  # variant archive-path label
  cp "$2" "$work/$1/Yedekler/"
  sql -e "DROP DATABASE IF EXISTS $db"
  measure "$3" "$work/$1/arkavo" -E -R -T "-L$(basename "$2")"
  rm -f "$work/$1/Yedekler/$(basename "$2")"
  check "$3"
}

# --- Server counters ---------------------------------------------------------
counters='^(Handler_(commit|read_rnd_next|write|read_key|read_next|external_lock)|Innodb_(rows_inserted|rows_read|buffer_pool_write_requests|buffer_pool_read_requests|pages_written|data_written|log_writes|os_log_written|dblwr_writes|buffer_pool_wait_free)|Com_(insert|load|alter_table|commit|begin)|Questions|Bytes_received|Bytes_sent)$'
status_snapshot() { sql -N -e "SHOW GLOBAL STATUS" | awk -v f="$counters" '$1 ~ f { print $1, $2 }' | sort >"$1"; }
# counted <cores> <label> <command...>: one untimed run with the counters
# sampled around it.
counted() {
  local cores=$1 label=$2; shift 2
  sql -e "DROP DATABASE IF EXISTS $db"
  status_snapshot "$work/s1"
  local s0; s0=$(server_cpu)
  taskset -c "$cpus" "$@" >/dev/null 2>&1
  echo "$cores $label server_cpu_s $(echo "$(server_cpu) - $s0" | bc)" >>"$work/counters"
  status_snapshot "$work/s2"
  join "$work/s1" "$work/s2" | awk -v c="$cores" -v n="$label" '{ print c, n, $1, $3 - $2 }' >>"$work/counters"
  check "$label (counted)"
}

# An archive in the earlier form: every INSERT of the script cut where the
# earlier writer's 16 KB counter would have closed it, each piece in its own
# BEGIN; ... COMMIT;.
old_budget_archive() {  # archive path -> $work/old/<name>.zip
  local base=${db}_01012000_000000_000
  rm -rf "$work/old"; mkdir -p "$work/old"
  unzip -p "$1" | LC_ALL=C awk '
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
  echo "$work/old/$base.zip"
}

variant on "$install/arkavo" 1
variant off "$install/arkavo" 0
names=(off on)
if [ -n "${JOBS_BENCH_BASELINE:-}" ]; then
  variant base_on "$JOBS_BENCH_BASELINE" 1
  variant base_off "$JOBS_BENCH_BASELINE" 0
  names+=(base_off base_on)
fi
stock_dump() {  # the stock dump's command line
  echo "mariadb-dump --no-defaults -h127.0.0.1 -P3314 -utervalon_net -p$password --default-character-set=utf8mb4 --routines --triggers --databases $db"
}
stock_load="mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net -p$password --default-character-set=utf8mb4"

# --- JOBS_BENCH_RESTORE_AS: the rename's share alone ------------------------
if [ "${JOBS_BENCH_RESTORE_AS:-0}" = 1 ]; then
  rm -f "$install/Yedekler"/*
  "$install/arkavo" -E -B "-D$db" -Lx
  archive=$install/Yedekler/$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
  copy=${db}_kopya
  for round in $(seq 1 "$rounds"); do
    for cores in $core_counts; do
      echo "round $round of $rounds, $cores cores"
      pin "$cores"
      restore_with on "$archive" "a_${cores}_own"
      cp "$archive" "$work/on/Yedekler/"
      sql -e "DROP DATABASE IF EXISTS $copy"
      measure "a_${cores}_as" "$work/on/arkavo" -E -R -T "-L$(basename "$archive")" "-A$copy"
      rm -f "$work/on/Yedekler/$(basename "$archive")"
      [ "$(sql -N -e "${fingerprint_sql//FROM $db./FROM $copy.}")" = "$before" ] ||
        { echo "the rows of $copy differ from $db's" >&2; exit 1; }
    done
  done
  unpin
  echo
  echo "restore into its own name and into another: medians (spread) of $rounds interleaved rounds, wall s"
  for cores in $core_counts; do
    own=$(median "$work/a_${cores}_own" 1); as=$(median "$work/a_${cores}_as" 1)
    printf '  %s cores  own name %.2f s (%s)   -A%s %.2f s (%s, peak %s MB)   the rename adds %.3f\n' \
      "$cores" "$own" "$(spread "$work/a_${cores}_own" 1)" "$copy" "$as" \
      "$(spread "$work/a_${cores}_as" 1)" "$(median "$work/a_${cores}_as" 2)" \
      "$(echo "$as / $own - 1" | bc -l)"
  done
  sql -e "DROP DATABASE IF EXISTS $db; DROP DATABASE IF EXISTS $copy"
  exit 0
fi

# --- JOBS_BENCH_VERIFY: the check's share alone ------------------------------
if [ "${JOBS_BENCH_VERIFY:-0}" = 1 ]; then
  rm -f "$install/Yedekler"/*
  "$install/arkavo" -E -B "-D$db" -Lx
  archive=$install/Yedekler/$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
  for round in $(seq 1 "$rounds"); do
    for cores in $core_counts; do
      echo "round $round of $rounds, $cores cores"
      pin "$cores"
      for name in "${names[@]}"; do restore_with "$name" "$archive" "v_${cores}_$name"; done
    done
  done
  unpin
  echo
  echo "restore with and without its check: medians (spread) of $rounds interleaved rounds, wall s"
  for cores in $core_counts; do
    for pair in ":" "base_:baseline "; do
      [ -f "$work/v_${cores}_${pair%%:*}on" ] || continue
      off=$(median "$work/v_${cores}_${pair%%:*}off" 1); on=$(median "$work/v_${cores}_${pair%%:*}on" 1)
      printf '  %s cores %sVerify=0 %.2f s (%s)   Verify=1 %.2f s (%s, peak %s MB)   the check adds %.3f (target <= 0.08)\n' \
        "$cores" "${pair#*:}" "$off" "$(spread "$work/v_${cores}_${pair%%:*}off" 1)" "$on" \
        "$(spread "$work/v_${cores}_${pair%%:*}on" 1)" "$(median "$work/v_${cores}_${pair%%:*}on" 2)" \
        "$(echo "$on / $off - 1" | bc -l)"
    done
  done
  sql -e "DROP DATABASE IF EXISTS $db"
  exit 0
fi

# --- Once: the disk use, the archive against gzip -6 of its own script -------
# The disk use is watched in a backup of its own, before the timed rounds:
# the watcher forks du fifty times a second, which would slow a timed job.
echo "disk pass"
rm -f "$install/Yedekler"/*
"$install/arkavo" -E -B "-D$db" -Lx &
watch_disk $! >"$work/disk"
wait $!
archive=$install/Yedekler/$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
stat -c %s "$archive" >"$work/size"
unzip -p "$archive" >"$work/ours.sql"
stat -c %s "$work/ours.sql" >"$work/script_size"
gzip -6 -c "$work/ours.sql" | wc -c >"$work/gzip_size"
rm -f "$work/ours.sql"
old=$(old_budget_archive "$archive")
# The stock dump and its zip, which the stock client's restore reads.
eval "$(stock_dump)" >"$work/peer.sql"
(cd "$work" && zip -q -6 peer.zip peer.sql && rm -f peer.sql)

for round in $(seq 1 "$rounds"); do
  for cores in $core_counts; do
    echo "round $round of $rounds, $cores cores"
    pin "$cores"
    rm -f "$install/Yedekler"/*
    measure "backup_$cores" "$install/arkavo" -E -B "-D$db" -Lx
    fresh=$install/Yedekler/$(ls "$install/Yedekler" | grep '\.zip$' | head -n 1)
    measure "dump_gzip_$cores" sh -c "$(stock_dump) | gzip -6 >'$work/peer.sql.gz'"
    rm -f "$work/peer.sql.gz"
    rm -rf "$work/dump_mydumper_$cores"
    measure "mydumper_$cores" mydumper "${account[@]}" -t "$cores" -B "$db" -R -G -c -o "$work/dump_mydumper_$cores"

    restore_with on "$fresh" "restore_$cores"
    restore_with off "$fresh" "restore_noverify_$cores"
    [ -n "${JOBS_BENCH_BASELINE:-}" ] && restore_with base_on "$fresh" "baseline_$cores"
    sql -e "DROP DATABASE IF EXISTS $db"
    measure "stock_$cores" sh -c "unzip -p '$work/peer.zip' | $stock_load"
    check "the stock client's restore of the stock dump"
    sql -e "DROP DATABASE IF EXISTS $db"
    measure "myloader_$cores" myloader "${account[@]}" -t "$cores" -d "$work/dump_mydumper_$cores" -o
    check "myloader"
    restore_with on "$old" "restore_old_$cores"
    if [ "$round" = 1 ]; then
      cp "$fresh" "$work/on/Yedekler/"
      counted "$cores" ours "$work/on/arkavo" -E -R -T "-L$(basename "$fresh")"
      rm -f "$work/on/Yedekler/$(basename "$fresh")"
      counted "$cores" stock sh -c "unzip -p '$work/peer.zip' | $stock_load"
      counted "$cores" myloader myloader "${account[@]}" -t "$cores" -d "$work/dump_mydumper_$cores" -o
    fi
  done
done
unpin

m() { median "$work/$1" "${2:-1}"; }
sp() { spread "$work/$1" "${2:-1}"; }
ratio() { echo "$1 / $2" | bc -l; }
size=$(cat "$work/size"); script_size=$(cat "$work/script_size"); gzip_size=$(cat "$work/gzip_size")
disk=$(cat "$work/disk")
echo
echo "medians (spread) of $rounds interleaved rounds: wall seconds, peak RSS in MB, the server's CPU seconds"
printf 'archive  ours %d bytes of a %d-byte script   gzip -6 of the same script %d bytes   ratio %.3f (target <= 1.03)\n' \
  "$size" "$script_size" "$gzip_size" "$(ratio "$size" "$gzip_size")"
printf 'disk     peak in Yedekler %d bytes   ratio to the archive %.3f (target <= 1.1)\n' \
  "$disk" "$(ratio "$disk" "$size")"
for cores in $core_counts; do
  echo "--- $cores cores (processors $(cpus_for "$cores"))"
  b=$(m "backup_$cores"); d=$(m "dump_gzip_$cores"); md=$(m "mydumper_$cores")
  printf 'backup   ours %.2f s (%s, peak %s MB, server %s s)\n' "$b" "$(sp "backup_$cores")" \
    "$(m "backup_$cores" 2)" "$(m "backup_$cores" 3)"
  printf '         mariadb-dump | gzip -6 %.2f s (%s)   ratio %.2f (target <= 0.3)\n' \
    "$d" "$(sp "dump_gzip_$cores")" "$(ratio "$b" "$d")"
  printf '         mydumper -t %s -c %.2f s (%s, peak %s MB)   ratio %.2f\n' "$cores" "$md" \
    "$(sp "mydumper_$cores")" "$(m "mydumper_$cores" 2)" "$(ratio "$b" "$md")"
  r=$(m "restore_$cores"); rn=$(m "restore_noverify_$cores"); s=$(m "stock_$cores")
  l=$(m "myloader_$cores"); ro=$(m "restore_old_$cores")
  printf 'restore  ours, check on %.2f s (%s, peak %s MB, server %s s)\n' "$r" "$(sp "restore_$cores")" \
    "$(m "restore_$cores" 2)" "$(m "restore_$cores" 3)"
  printf '         ours, check off %.2f s (%s)   the check adds %.3f (target <= 0.08)\n' \
    "$rn" "$(sp "restore_noverify_$cores")" "$(echo "$r / $rn - 1" | bc -l)"
  printf '         unzip -p <stock dump zip> | mariadb %.2f s (%s, server %s s)   ratio %.2f (target <= 0.45)\n' \
    "$s" "$(sp "stock_$cores")" "$(m "stock_$cores" 3)" "$(ratio "$r" "$s")"
  printf '         myloader -t %s (mydumper -t %s -c) %.2f s (%s, peak %s MB, server %s s)   ratio %.2f (target <= 0.6)\n' \
    "$cores" "$cores" "$l" "$(sp "myloader_$cores")" "$(m "myloader_$cores" 2)" "$(m "myloader_$cores" 3)" \
    "$(ratio "$r" "$l")"
  printf '         ours, earlier 16 KB form %.2f s (%s)   ratio to the new form %.2f (target <= 1.1)\n' \
    "$ro" "$(sp "restore_old_$cores")" "$(ratio "$ro" "$r")"
  if [ -f "$work/baseline_$cores" ]; then
    printf '         baseline %.2f s (%s)   ratio of ours to it %.2f\n' "$(m "baseline_$cores")" \
      "$(sp "baseline_$cores")" "$(ratio "$r" "$(m "baseline_$cores")")"
  fi
done
echo "every round (wall s):"
for f in "$work"/backup_* "$work"/dump_gzip_* "$work"/mydumper_[0-9]* "$work"/restore_* "$work"/stock_* "$work"/myloader_* "$work"/baseline_*; do
  [ -f "$f" ] && printf '  %-20s %s\n' "$(basename "$f")" "$(cut -d' ' -f1 "$f" | paste -sd' ')"
done
echo "server counters of one restore per path and core count (SHOW GLOBAL STATUS differences):"
paths=""
for cores in $core_counts; do paths+="$cores:ours $cores:stock $cores:myloader "; done
awk -v paths="$paths" '
  { v[$1 ":" $2 " " $3] = $4; if (!($3 in seen)) { seen[$3] = 1; names[++n] = $3 } }
  END {
    np = split(paths, p, " ")
    printf "    %-34s", "counter"; for (i = 1; i <= np; i++) printf " %16s", p[i]; printf "\n"
    for (k = 1; k <= n; k++) {
      printf "    %-34s", names[k]; for (i = 1; i <= np; i++) printf " %16s", v[p[i] " " names[k]]; printf "\n"
    }
  }' "$work/counters"
sql -e "DROP DATABASE IF EXISTS $db"
