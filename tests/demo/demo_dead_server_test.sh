#!/usr/bin/env bash
# demo/run with a database server that dies or hangs, as a user meets it,
# over the test build's programs (MORVEX_DEMO_BUILD): the stand-in server
# that pagegate bequeathed is killed (SIGKILL, then SIGTERM) between two
# guest-book signatures, and the next signature is served on a new server
# and stored once; a stopped server (SIGSTOP) fails its page with 504 after
# the receive time-out that demo/run sets, and the demo serves on; with
# --listener and the listener stopped, pages are a 503 whose page says the
# database cannot be reached. The DAD log says what happened.
#   demo_dead_server_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
export MORVEX_DEMO_BUILD=$2
# Short, so that the stopped server's page ends soon.
export MORVEX_DEMO_RECV_TIMEOUT=2
run="$src/demo/run"
out_dir=$(mktemp -d)
. "$(dirname "$0")/demo_common.sh"
cleanup() {
  if [ "$fail" -ne 0 ]; then
    for f in "$out_dir"/demo-*.out; do echo "--- $f"; cat "$f"; done
    for port in "${ports[@]}"; do
      for f in "$MORVEX_DEMO_BUILD/demosite-$port"/log/*.log; do echo "--- $f"; tail -40 "$f"; done
    done
  fi
  stop_demos
  rm -rf "$out_dir"
}
trap cleanup EXIT
# post PORT NAME MESSAGE: signs the guest book; status code, body in $out_dir/body.
post() {
  curl -s -m 30 -o "$out_dir/body" -w '%{http_code}' -d "name=$2&message=$3" \
    "http://127.0.0.1:$1/demo/guestbook"
}
get() {  # get URL: status code, body in $out_dir/body, head in $out_dir/head
  curl -s -m 30 -D "$out_dir/head" -o "$out_dir/body" -w '%{http_code}' "$1"
}
# The child of process $1 whose command name is $2 (the newest one).
child_named() {
  pgrep -n -P "$1" -x "$2"
}
# Waits (bounded) until process $1 has ended (gone or a zombie).
ended() {
  local state
  for _ in $(seq 100); do
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
    [ "$state" = Z ] || [ -z "$state" ] && return 0
    sleep 0.05
  done
  return 1
}
in_body() {  # in_body TEXT COUNT: the body holds TEXT exactly COUNT times
  test "$(grep -o -- "$1" "$out_dir/body" | wc -l)" = "$2"
}

# --- A bequeathed server that dies or hangs -----------------------------------------
check "the demo starts" start_demo a
demo=${pids[-1]}
dad_log="$MORVEX_DEMO_BUILD/demosite-$a/log/${a}_dad_demo.log"
check "its network parameter file sets the receive time-out" \
  grep -qx 'WIRLEX.RECV_TIMEOUT = 2' "$MORVEX_DEMO_BUILD/demosite-$a/network/wirlex.zel"
check "the first signature is served" test "$(post "$a" first before)" = 200
gate=$(pgrep -P "$demo" -x pagegate)
check "pagegate runs under the demo" test -n "$gate"

for signal in KILL TERM; do
  server=$(child_named "$gate" tumbix)
  check "a database server runs for the kept connection ($signal)" test -n "$server"
  kill "-$signal" "$server"
  check "the server ended on SIG$signal" ended "$server"
  check "the signature after SIG$signal is served" test "$(post "$a" "$signal" "after-$signal")" = 200
  check "it is stored once" in_body "<li><b>$signal</b>: after-$signal</li>" 1
  check "a new server runs" test -n "$(child_named "$gate" tumbix)"
done
check "the DAD log says the kept connection lost its server" \
  grep -q 'lost its database server; logging on again' "$dad_log"
check "the page after that still lists every signature once" \
  bash -c 'test "$(curl -s -m 30 "http://127.0.0.1:$1/demo/guestbook" | grep -c "<li>")" = 3' _ "$a"

server=$(child_named "$gate" tumbix)
kill -STOP "$server"
start=$(date +%s)
status=$(post "$a" stopped while-stopped)
took=$(( $(date +%s) - start ))
kill -KILL "$server"
check "a stopped server's page ends with 504 (got $status)" test "$status" = 504
check "it ends after the time-out, not at once and not much later (${took}s)" \
  test "$took" -ge 2 -a "$took" -le 20
check "its page says the database did not answer in time" grep -q 'did not answer in time' "$out_dir/body"
check "its page does not list the request's environment" bash -c '! grep -q "ENVIRONMENT\|HTTP_USER_AGENT" "$1"' _ "$out_dir/body"
check "the DAD log has the time-out" grep -q 'ZEL-12535' "$dad_log"
check "the demo serves on after the stopped server" test "$(get "http://127.0.0.1:$a/demo/guestbook")" = 200
check "the stopped server never stored its signature" in_body "<li><b>stopped</b>" 0

# --- With --listener, the listener gone -------------------------------------------------
check "a demo over the listener starts" start_demo b --listener
demo=${pids[-1]}
check "its first page is served" test "$(get "http://127.0.0.1:$b/demo/home")" = 200
listener=$(pgrep -P "$demo" -x tumbix)
check "the listener runs under the demo" test -n "$listener"
kill -TERM "$listener"
check "the listener ended" ended "$listener"
status=$(get "http://127.0.0.1:$b/demo/home")
check "a page without the listener is 503 (got $status)" test "$status" = 503
check "the 503 is an HTML page" grep -qi '^Content-Type: text/html' "$out_dir/head"
check "the page says the database cannot be reached" grep -q 'database cannot be reached' "$out_dir/body"
check "the DAD log names the failed logon" \
  grep -q 'Logon to DAD demo failed' "$MORVEX_DEMO_BUILD/demosite-$b/log/${b}_dad_demo.log"

exit $fail
