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
#   test-server.sh status                   exit 0 when the server answers
#   test-server.sh conf DIR                 write DIR/arkavo.conf for the test
#                                           account (needs the built encoder)
#
# Environment: ARKAVO_TEST_SERVER_DIR (data folder, default
# /tmp/arkavo-test-server-3314), ARKAVO_TEST_PASSWORD (the account's password),
# ARKAVO_ENCODER (path of arkavo-encode-password, for "conf").
set -euo pipefail

port=3314
dir=${ARKAVO_TEST_SERVER_DIR:-/tmp/arkavo-test-server-$port}
password=${ARKAVO_TEST_PASSWORD:-Trv-test-3314}
sock="$dir/mysqld.sock"
pidfile="$dir/mariadbd.pid"
userflag=()
[ "$(id -u)" -eq 0 ] && userflag=(--user=root)

answers() {
  mariadb-admin --no-defaults --protocol=socket --socket="$sock" -uroot \
    --connect-timeout=2 ping >/dev/null 2>&1
}

server_pid() {
  [ -s "$pidfile" ] && cat "$pidfile"
}

cmd_status() {
  if answers; then echo "test server: running on 127.0.0.1:$port (pid $(server_pid), data $dir)"; return 0; fi
  echo "test server: not running"; return 1
}

cmd_start() {
  local owner=""
  [ "${1:-}" = "--owner-file" ] && owner=${2:?--owner-file needs a path}
  if answers; then return 0; fi
  if command -v ss >/dev/null 2>&1 && ss -ltn "sport = :$port" | grep -q LISTEN; then
    echo "test server: port $port is taken by a process this script did not start" >&2
    return 1
  fi
  rm -rf "$dir"; mkdir -p "$dir"
  if ! mariadb-install-db --no-defaults --datadir="$dir/data" "${userflag[@]}" \
        --auth-root-authentication-method=socket --skip-test-db \
        >"$dir/install.log" 2>&1; then
    echo "test server: mariadb-install-db failed, see $dir/install.log" >&2
    tail -n 20 "$dir/install.log" >&2
    return 1
  fi
  # Durability settings are relaxed: the data is thrown away after every run.
  mariadbd --no-defaults "${userflag[@]}" --datadir="$dir/data" \
    --port=$port --bind-address=127.0.0.1 --socket="$sock" --pid-file="$pidfile" \
    --log-error="$dir/error.log" --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci --skip-log-bin --skip-name-resolve \
    --innodb-buffer-pool-size=512M --innodb-log-file-size=256M \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-binlog=0 \
    --max-allowed-packet=64M --event-scheduler=OFF \
    >/dev/null 2>&1 &
  local i
  for i in $(seq 1 600); do
    answers && break
    if ! kill -0 $! 2>/dev/null; then
      echo "test server: mariadbd exited during start, see $dir/error.log" >&2
      tail -n 20 "$dir/error.log" >&2
      return 1
    fi
    sleep 0.1
  done
  if ! answers; then
    echo "test server: no answer after 60 s, see $dir/error.log" >&2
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

cmd_stop() {
  if [ "${1:-}" = "--if-owned" ]; then
    local owner=${2:?--if-owned needs a path}
    [ -f "$owner" ] || return 0
    rm -f "$owner"
  fi
  local pid; pid=$(server_pid || true)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$dir"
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
