#!/usr/bin/env bash
# Peak memory of the jobs on one huge row: a table holding a single LONGBLOB
# value of <MB> megabytes (500 by default) is backed up by `arkavo -E -B`,
# restored by `arkavo -E -R`, and the same archive restored by the stock
# client (`unzip -p | mariadb`) for comparison; then a script that writes the
# value as a hexadecimal string X'…', as other tools may, is restored by
# `arkavo -E -R`. Prints each job's peak RSS
# and its ratio to the row's size (target: at most 2 for our backup and our
# restore). The server's max_allowed_packet is raised to 1 GB for the run, as
# it must be for rows of this size.
#   bench/huge_row_bench.sh [MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-500}
db=selvira_huge
. "$root/bench/bench_install.sh" arkavo-huge-bench

sql() {
  mariadb --no-defaults -h127.0.0.1 -P3314 -utervalon_net "-p$password" \
    --default-character-set=utf8mb4 --max-allowed-packet=1G "$@"
}
sql -e "SET GLOBAL max_allowed_packet = 1073741824"
echo "generating $db: one row of $mb MB ..." >&2
sql <<SQL
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db;
USE $db;
CREATE TABLE belge (id INT PRIMARY KEY, ad VARCHAR(40), veri LONGBLOB) ENGINE=InnoDB;
INSERT INTO belge VALUES (1, 'küçük', RANDOM_BYTES(100));
INSERT INTO belge SELECT 2, 'büyük', REPEAT(RANDOM_BYTES(1024), $mb * 1024);
SQL
before=$(sql -N -e "CHECKSUM TABLE $db.belge")

peak_mb() {  # command...: runs it, prints its peak RSS in MB
  if ! /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null; then
    echo "failed: $*" >&2
    exit 1
  fi
  echo $(($(tail -n 1 "$work/time") / 1024))
}
check() {
  [ "$(sql -N -e "CHECKSUM TABLE $db.belge")" = "$before" ] || {
    echo "the table differs after $1" >&2
    exit 1
  }
}

backup=$(peak_mb "$install/arkavo" -E -B "-D$db" -Lx)
archive=$(cd "$install/Yedekler" && ls -t ${db}_*.zip | head -n 1)
sql -e "DROP DATABASE $db"
restore=$(peak_mb "$install/arkavo" -E -R -T "-L$archive")
check "our restore"
sql -e "DROP DATABASE $db"
stock=$(peak_mb sh -c "unzip -p '$install/Yedekler/$archive' | mariadb --no-defaults \
  -h127.0.0.1 -P3314 -utervalon_net -p$password --default-character-set=utf8mb4 \
  --max-allowed-packet=1G")
check "the stock client's restore"
# The same row as another tool may write it: the value as a hexadecimal
# string literal X'…' (twice the row's size of script text).
hexname=${db}_01012026_000000_000
{
  printf 'CREATE DATABASE %s;\nUSE %s;\n' "$db" "$db"
  printf 'CREATE TABLE belge (id INT PRIMARY KEY, ad VARCHAR(40), veri LONGBLOB) ENGINE=InnoDB;\n'
  sql -N -r -e "SELECT CONCAT('INSERT INTO belge VALUES (', id, ', ''', ad, ''', X''', HEX(veri),
    ''');') FROM $db.belge ORDER BY id"
} >"$work/$hexname.sql"
sql -e "DROP DATABASE $db"
zip -q -j "$install/Yedekler/$hexname.zip" "$work/$hexname.sql"
rm "$work/$hexname.sql"
hexrestore=$(peak_mb "$install/arkavo" -E -R -T "-L$hexname.zip")
check "our restore of X'…'"
sql -e "DROP DATABASE $db"
sql -e "SET GLOBAL max_allowed_packet = 67108864"

ratio() { echo "scale=2; $1 / $mb" | bc; }
echo "one row of $mb MB (archive $(stat -c %s "$install/Yedekler/$archive") bytes)"
printf '  backup  (arkavo -E -B)            peak %6d MB   %s x the row (target <= 2)\n' \
  "$backup" "$(ratio "$backup")"
printf '  restore (arkavo -E -R)            peak %6d MB   %s x the row (target <= 2)\n' \
  "$restore" "$(ratio "$restore")"
printf '  restore (unzip -p | mariadb)      peak %6d MB   %s x the row\n' \
  "$stock" "$(ratio "$stock")"
printf "  restore of X'…' (arkavo -E -R)    peak %6d MB   %s x the row (target <= 2)\n" \
  "$hexrestore" "$(ratio "$hexrestore")"
