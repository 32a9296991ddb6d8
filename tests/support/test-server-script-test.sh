#!/usr/bin/env bash
# The test server script leaves alone what it did not make: folders of
# others, the files of a server that does not answer, a process that is not
# its server, paths outside its folder. Runs beside the real server of the
# run (which holds the port), and starts no server of its own.
set -uo pipefail
script=${1:?usage: $0 path/to/test-server.sh}
work=$(mktemp -d)
trap 'kill "$sleeper" 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0

check() {  # check NAME COMMAND...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}

run() {  # run DIR ARGS... : the script on DIR, its exit status kept in $rc
  local d=$1; shift
  ARKAVO_TEST_SERVER_DIR=$d "$script" "$@" >"$work/out" 2>&1
  rc=$?
}

# A folder with the files of a server that does not answer: a socket file,
# a data folder, and a pid file naming a live process that is no server.
sleep 600 & sleeper=$!
dead=$work/dead
mkdir -p "$dead/data/mysql"
echo keep >"$dead/data/mysql/user.frm"
: >"$dead/mysqld.sock"
echo "$sleeper" >"$dead/mariadbd.pid"
snapshot() { (cd "$1" && find . -printf '%p %s\n' | sort); }
before=$(snapshot "$dead")

run "$dead" status
check "status of a folder whose server does not run fails" test "$rc" -ne 0
run "$dead" start
check "start beside a port held by another server fails" test "$rc" -ne 0
check "start names the taken port" grep -q "port 3314 is taken" "$work/out"
run "$dead" stop
check "stop of a folder without a record succeeds" test "$rc" -eq 0
check "stop leaves the pid file's process alive" kill -0 "$sleeper"
check "start and stop leave every file of the folder" test "$(snapshot "$dead")" = "$before"

# A record of what an earlier start made: stop removes the entries below the
# folder that it names and nothing else, never a path outside the folder.
left=$work/left
mkdir -p "$left/data" "$work/outside"
echo other >"$left/other-file"
printf '%s\n' "$left/data" "$left/error.log" "$work/outside" "$left/../outside" \
  "$left/test-server.made" >"$left/test-server.made"
: >"$left/error.log"
run "$left" start
check "start beside a taken port leaves an earlier start's record alone" \
  test "$rc" -ne 0 -a -f "$left/test-server.made" -a -d "$left/data"
run "$left" stop
check "stop after a record succeeds" test "$rc" -eq 0
check "stop removes what the record names" test ! -e "$left/data" -a ! -e "$left/error.log"
check "stop keeps what others put in the folder" test -f "$left/other-file"
check "stop never removes outside the folder" test -d "$work/outside"
check "stop removes its record" test ! -e "$left/test-server.made"

# A folder the record says start created goes as a whole.
whole=$work/whole
mkdir -p "$whole/data"
echo "$whole" >"$whole/test-server.made"
run "$whole" stop
check "stop removes a folder start created" test ! -e "$whole"

echo "test-server.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
