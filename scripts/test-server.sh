#!/usr/bin/env bash
# A real MariaDB server for tests, benchmarks and the demo: Debian's own
# mariadbd on 127.0.0.1:3314 with a throwaway data folder and the account
# "tervalon_net" holding every right.
#
#   test-server.sh start [--owner-file F]   start (no-op when already running);
#                                           F is written only when this call
#                                           started the server
#   test-server.sh stop [--if-owned F]      stop the server this script started
#                                           (with --if-owned: only when F exists)
#                                           and remove what its start made
#   test-server.sh status                   exit 0 when the server runs and answers
#   test-server.sh conf DIR                 write DIR/arkavo.conf for the test
#                                           account (needs the built encoder)
#
# The server is this script's own when the process of its pid file is a
# mariadbd with this data folder, in this network namespace, and a server
# answers on 127.0.0.1:3314 here. A socket file proves nothing: the data
# folder may be seen from another namespace that runs a server of its own.
#
# Start uses a data folder that does not exist yet (it creates it) or an
# empty one; it writes what it made into the folder's "test-server.made",
# and stop removes exactly that: the whole folder only when start created
# it. A folder left by a server that stopped without "stop" is cleaned the
# same way by the next start (or by "stop").
#
# Environment: ARKAVO_TEST_SERVER_DIR (data folder, default
# /tmp/arkavo-test-server-3314), ARKAVO_TEST_PASSWORD (the account's password),
# ARKAVO_ENCODER (path of arkavo-encode-password, for "conf"),
# ARKAVO_TEST_SERVER_BINLOG=1 (the server writes a binary log, in ROW format,
# as a server kept for a replica or for recovery to a moment does; its
# log_bin_trust_function_creators stays at its default, off).
set -euo pipefail

port=3314
dir=${ARKAVO_TEST_SERVER_DIR:-/tmp/arkavo-test-server-$port}
dir=${dir%/}
password=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}
sock="$dir/mysqld.sock"
pidfile="$dir/mariadbd.pid"
made="$dir/test-server.made"
# What start makes in a folder it did not create; the server adds nothing
# else beside its data folder.
entries=(data tmp install.log error.log mysqld.sock mariadbd.pid test-server.made)
userflag=()
[ "$(id -u)" -eq 0 ] && userflag=(--user=root)

say() { echo "test server: $*" >&2; }

# Some server answers on the port in this network namespace: a MariaDB
# server speaks first (its greeting, or an error packet for a host it turns
# away), so a few bytes read back prove one is there.
port_answers() {
  local got
  got=$(timeout 3 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && head -c 4 <&3 | wc -c" \
    2>/dev/null) || return 1
  [ "$got" -eq 4 ]
}

port_listens() {
  port_answers && return 0
  command -v ss >/dev/null 2>&1 && ss -ltn "sport = :$port" | grep -q LISTEN
}

server_pid() {
  local pid
  [ -s "$pidfile" ] && pid=$(head -n 1 "$pidfile") && [[ $pid =~ ^[0-9]+$ ]] && echo "$pid"
}

# The process `pid` is a mariadbd of this data folder in this network namespace.
our_process() {
  local pid=$1 ns
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$dir/data" || return 1
  ns=$(readlink "/proc/$pid/ns/net" 2>/dev/null) || return 1
  [ -n "$ns" ] && [ "$ns" = "$(readlink /proc/self/ns/net)" ]
}

# The server of this folder: its pid when it runs here, or nothing.
our_pid() {
  local pid; pid=$(server_pid) || return 1
  our_process "$pid" && echo "$pid"
}

# A server of this data folder's pid file runs, but in another namespace.
elsewhere() {
  local pid; pid=$(server_pid) || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$dir/data"
}

cmd_status() {
  local pid
  if pid=$(our_pid) && port_answers; then
    echo "test server: running on 127.0.0.1:$port (pid $pid, data $dir)"; return 0
  fi
  if port_listens; then
    echo "test server: not running; port $port is taken by a server this script did not start"
  else
    echo "test server: not running"
  fi
  return 1
}

# Makes the data folder, or takes an empty one, and notes what it made.
make_folder() {
  if [ ! -e "$dir" ]; then
    mkdir -p "$(dirname "$dir")"
    mkdir "$dir"
    printf '%s\n' "$dir" >"$made"
    return 0
  fi
  if [ -f "$made" ]; then
    # An earlier start's server is gone (killed, or the machine restarted)
    # without "stop": no server of this folder runs anywhere (the caller
    # checked), so its throwaway files go as "stop" would remove them.
    say "removing what an earlier start made in $dir for a server that no longer runs"
    remove_made
    if [ ! -e "$dir" ]; then make_folder; return; fi
  fi
  if [ ! -d "$dir" ] || [ -n "$(ls -A "$dir")" ]; then
    say "$dir exists and is not an empty folder; set ARKAVO_TEST_SERVER_DIR to a new one"
    return 1
  fi
  printf '%s\n' "${entries[@]/#/$dir/}" >"$made"
}

cmd_start() {
  local owner=""
  [ "${1:-}" = "--owner-file" ] && owner=${2:?--owner-file needs a path}
  local pid
  if pid=$(our_pid); then
    port_answers && return 0
    say "the server of $dir (pid $pid) does not answer on 127.0.0.1:$port; '$0 stop' ends it"
    return 1
  fi
  if port_listens; then
    say "port $port is taken by a process this script did not start"
    return 1
  fi
  if elsewhere; then
    say "$dir belongs to a server that runs in another network namespace; set ARKAVO_TEST_SERVER_DIR"
    return 1
  fi
  make_folder || return 1
  if ! mariadb-install-db --no-defaults --datadir="$dir/data" "${userflag[@]}" \
        --auth-root-authentication-method=socket --skip-test-db \
        >"$dir/install.log" 2>&1; then
    say "mariadb-install-db failed, see $dir/install.log"
    tail -n 20 "$dir/install.log" >&2
    return 1
  fi
  local binlog=(--skip-log-bin)
  if [ "${ARKAVO_TEST_SERVER_BINLOG:-0}" = 1 ]; then
    binlog=(--log-bin="$dir/data/binlog" --binlog-format=ROW --server-id=1
            --max-binlog-size=256M)
  fi
  # The server's temporary files in a folder of its own: a server that
  # starts removes every "#sql" file of its temporary folder as its own
  # leftovers, so a shared /tmp loses the files of the machine's other
  # servers in the middle of their statements.
  mkdir -p "$dir/tmp"
  # Durability settings are relaxed: the data is thrown away after every run.
  mariadbd --no-defaults "${userflag[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --port=$port --bind-address=127.0.0.1 --socket="$sock" --pid-file="$pidfile" \
    --log-error="$dir/error.log" --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci "${binlog[@]}" --skip-name-resolve \
    --innodb-buffer-pool-size=512M --innodb-log-file-size=256M \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-binlog=0 \
    --max-allowed-packet=64M --event-scheduler=OFF \
    >/dev/null 2>&1 &
  local started=$! i
  for i in $(seq 1 600); do
    [ "$(server_pid || true)" = "$started" ] && port_answers && break
    if ! kill -0 $started 2>/dev/null; then
      say "mariadbd exited during start, see $dir/error.log"
      tail -n 20 "$dir/error.log" >&2
      return 1
    fi
    sleep 0.1
  done
  if ! our_pid >/dev/null || ! port_answers; then
    say "no answer after 60 s, see $dir/error.log"
    return 1
  fi
  local q=${password//\'/\'\'}
  mariadb --no-defaults --protocol=socket --socket="$sock" -uroot <<SQL
CREATE USER 'tervalon_net'@'127.0.0.1' IDENTIFIED BY '$q';
CREATE USER 'tervalon_net'@'localhost' IDENTIFIED BY '$q';
GRANT ALL PRIVILEGES ON *.* TO 'tervalon_net'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'tervalon_net'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  [ -n "$owner" ] && echo "$dir" >"$owner"
  return 0
}

# Removes what start noted, and nothing outside the data folder.
remove_made() {
  if [ ! -f "$made" ]; then
    [ -e "$dir" ] && say "$dir has no record of what start made there; nothing removed"
    return 0
  fi
  local path paths=()
  while IFS= read -r path; do paths+=("$path"); done <"$made"
  for path in "${paths[@]}"; do
    case "$path" in
      "$dir") rm -rf -- "$dir"; return 0 ;;
      "$dir"/*) [[ $path == */../* ]] || rm -rf -- "$path" ;;
    esac
  done
  rm -f -- "$made"
}

cmd_stop() {
  if [ "${1:-}" = "--if-owned" ]; then
    local owner=${2:?--if-owned needs a path}
    [ -f "$owner" ] || return 0
    rm -f "$owner"
  fi
  local pid
  if pid=$(our_pid); then
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  elif elsewhere; then
    say "the server of $dir runs in another network namespace; left alone"
    return 0
  fi
  remove_made
}

cmd_conf() {
  local target=${1:?conf needs a folder}
  local encoder=${ARKAVO_ENCODER:-$target/arkavo-encode-password}
  [ -x "$encoder" ] || { echo "test server: encoder $encoder not built" >&2; return 1; }
  local encoded; encoded=$(printf '%s' "$password" | "$encoder")
  mkdir -p "$target"
  printf '[connection]\nEncodedPassword=%s\n' "$encoded" >"$target/arkavo.conf.tmp"
  mv "$target/arkavo.conf.tmp" "$target/arkavo.conf"
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  status) cmd_status ;;
  conf) shift; cmd_conf "$@" ;;
  *) echo "usage: $0 start [--owner-file F] | stop [--if-owned F] | status | conf DIR" >&2; exit 2 ;;
esac
