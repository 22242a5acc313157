#!/usr/bin/env bash
# demo/run as a user meets it, over the test build's programs
# (MORVEX_DEMO_BUILD): --help prints the script's own usage and removes
# nothing; two demos on two ports run side by side, each over a folder of its
# own; a second run on a port whose demo runs is refused and leaves the
# running demo's folder and database alone; the administration pages open
# for the administrator with the password the run printed, and the logon
# failure page reads as one.
#   demo_run_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
export MORVEX_DEMO_BUILD=$2
run="$src/demo/run"
out_dir=$(mktemp -d)
. "$(dirname "$0")/demo_common.sh"
# What the demos printed, shown when a check failed.
show_logs() {
  [ "$fail" -ne 0 ] || return 0
  for f in "$out_dir"/demo-*.out; do echo "--- $f"; cat "$f"; done
}
cleanup() {
  show_logs
  stop_demos
  rm -rf "$out_dir" "${slow_dirs[@]}"
}
slow_dirs=()
trap cleanup EXIT

env_demo() {  # env_demo BUILD COMMAND...: the command with MORVEX_DEMO_BUILD=BUILD
  local saved=$MORVEX_DEMO_BUILD status
  MORVEX_DEMO_BUILD=$1
  shift
  "$@"
  status=$?
  MORVEX_DEMO_BUILD=$saved
  return $status
}
get() {  # get URL [curl options]: status code and body into $out_dir/body
  local url=$1
  shift
  curl -s -m 60 -o "$out_dir/body" -w '%{http_code}' "$@" "$url"
}

help=$("$run" --help 2>&1)
check "--help prints the script's own usage" grep -q '^usage: demo/run \[--listener\] \[PORT\]' <<<"$help"
check "--help is not pagegate's usage" bash -c '! grep -qi "pagegate hostname" <<<"$1"' _ "$help"
check "--help built and laid out nothing" test ! -e "$MORVEX_DEMO_BUILD/demosite---help"
bad=$("$run" --bogus 2>&1)
check "an unknown option is refused with the usage" grep -q 'unknown option --bogus' <<<"$bad"

check "the first demo starts" start_demo a
site_a="$MORVEX_DEMO_BUILD/demosite-$a"
check "its folder is its port's own" test -f "$site_a/standin/demo.db"
check "its home page serves" test "$(get "http://127.0.0.1:$a/demo/home")" = 200
# A guest book entry of the first demo's database.
get "http://127.0.0.1:$a/demo/guestbook" -d "name=first&message=kept" >/dev/null
rows_before=$(get "http://127.0.0.1:$a/demo/guestbook" >/dev/null; grep -c 'kept' "$out_dir/body")

# --help while a demo runs removes nothing of it.
"$run" --help >/dev/null 2>&1
check "--help left the running demo's database" test -f "$site_a/standin/demo.db"

# A second run on the same port is refused before it removes anything.
inode=$(stat -c %i "$site_a/standin/demo.db")
second=$("$run" "$a" 2>&1)
check "a second run on a busy port is refused" grep -q 'already runs on port' <<<"$second"
check "the running demo keeps its database file" test "$(stat -c %i "$site_a/standin/demo.db" 2>/dev/null)" = "$inode"

check "a demo on another port starts beside it" start_demo b
check "the other demo has its own folder" test -f "$MORVEX_DEMO_BUILD/demosite-$b/standin/demo.db"
check "the first demo's database is still its own" test "$(stat -c %i "$site_a/standin/demo.db" 2>/dev/null)" = "$inode"
for _ in 1 2 3 4; do
  get "http://127.0.0.1:$a/demo/guestbook" >/dev/null
  check "the first demo's guest book keeps its entry" test "$(grep -c 'kept' "$out_dir/body")" = "$rows_before"
done

# The administration pages: the password that the run printed opens them.
password=$(sed -n 's/.*as user admin with password \([0-9a-f]*\).*/\1/p' "$out_dir/demo-$a.out")
check "the run printed the administrator's password" test -n "$password"
check "the gateway page opens for the administrator" \
  test "$(get "http://127.0.0.1:$a/demo/admin_/gateway.htm" -u "admin:$password")" = 200
check "the gateway page is the form" grep -q 'NAME="DefaultDAD"' "$out_dir/body"
check "the listener page opens for the administrator" \
  test "$(get "http://127.0.0.1:$a/demo/admin_/listener.htm" -u "admin:$password")" = 200
check "a wrong password is refused" \
  test "$(get "http://127.0.0.1:$a/demo/admin_/gateway.htm" -u "admin:wrong$password")" = 401
check "the refusal page's heading reads" grep -q '<h1>Logon failed</h1>' "$out_dir/body"
check "the other demo's password is its own" \
  test "$(get "http://127.0.0.1:$b/demo/admin_/gateway.htm" -u "admin:$password")" = 401

# A pagegate that takes its time to start (as a sanitized one does on a
# loaded machine): the address is printed only once it listens, so that the
# first page asked for at once is served.
slow=$(mktemp -d)
slow_dirs+=("$slow")
# Open to the stand-in's servers, which root's demo starts as another user.
chmod 755 "$slow"
mkdir -p "$slow/src/gateway/listener"
ln -s "$MORVEX_DEMO_BUILD/home" "$slow/home"
printf '#!/bin/sh\nsleep 2\nexec "%s" "$@"\n' "$MORVEX_DEMO_BUILD/src/gateway/listener/pagegate" \
  >"$slow/src/gateway/listener/pagegate"
chmod +x "$slow/src/gateway/listener/pagegate"
check "a demo whose pagegate starts slowly starts" env_demo "$slow" start_demo c
check "its home page serves as soon as its address is printed" \
  test "$(curl -s -o /dev/null -w '%{http_code}' -m 60 "http://127.0.0.1:$c/demo/home")" = 200

exit $fail
