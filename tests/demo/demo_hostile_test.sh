#!/usr/bin/env bash
# demo/run as a hostile visitor meets it, over the test build's programs
# (MORVEX_DEMO_BUILD): every spelling of a debug-session request meets the
# same guard (the DAD's last connection stays with the pages, which answer
# at once afterwards), a path holding a NUL or another control byte is
# refused whole, and the packages the system keeps in the database (the key
# store's, dbms_*, the gateway's own, sys) are not found from a URL: 404 with
# a short page, and no row is written.
#   demo_hostile_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
export MORVEX_DEMO_BUILD=$2
run="$src/demo/run"
out_dir=$(mktemp -d)
. "$(dirname "$0")/demo_common.sh"
port=""  # the demo's, once start_demo chose it
cleanup() {
  if [ "$fail" -ne 0 ]; then
    echo "--- demo/run said:"; cat "$out_dir/demo-$port.out"
    echo "--- its logs:"; cat "$MORVEX_DEMO_BUILD/demosite-$port/log/"*.log 2>/dev/null | tail -100
  fi
  stop_demos
  rm -rf "$out_dir"
}
trap cleanup EXIT

# get PATH [curl options]: the status code; body and head in $out_dir. A
# request waits at most MAX seconds (default 30; a sanitized build on a
# loaded machine starts its first database server slowly).
get() {
  local path=$1
  shift
  curl -s -m "${MAX:-30}" -D "$out_dir/head" -o "$out_dir/body" -w '%{http_code}' "$@" "http://127.0.0.1:$port$path"
}
body_has() { grep -q -- "$1" "$out_dir/body"; }
no_session_cookie() { ! grep -qi '^Set-Cookie: DAV_DEBUG=[^;]' "$out_dir/head"; }
session_cookie() { grep -qi '^Set-Cookie: DAV_DEBUG=[^;]' "$out_dir/head"; }
rows() {  # rows TABLE: the rows of a table of the demo's database
  python3 - "$MORVEX_DEMO_BUILD/demosite-$port/standin/demo.db" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
print(db.execute("SELECT count(*) FROM %s" % sys.argv[2]).fetchone()[0])
PY
}

start_demo port
started=$?
check "the demo starts" test "$started" = 0
[ "$started" = 0 ] || exit 1
check "its home page serves" test "$(get /demo/home)" = 200

# A NUL or another control byte, wherever it is, is refused whole: the name
# is never cut to one that runs.
for path in '/demo/GetDebugSession%00' '/demo/GetDebugSession%00x' '/demo/Get%00DebugSession' \
  '/demo/home%00junk' '/demo/%00home' '/demo/home%0d%0aX:%20y' '/demo/home%7f' '/demo%00/home'; do
  check "$path is refused with 400" test "$(get "$path")" = 400
  check "$path says why" body_has 'control character'
  check "$path starts no debug session" no_session_cookie
done

# Spellings of GetDebugSession that the gateway runs as one: the first three
# take the DAD's connections (of its four) that sessions may hold, and then
# every spelling, the plain one too, is refused alike.
spellings=('/demo//GetDebugSession' '/demo/GetDebug%53ession' '/demo/kly/GetDebugSession'
  '/demo%2FGetDebugSession' '/demo/getdebugsession%3Fx' '/DEMO/GETDEBUGSESSION' '/demo/GetDebugSession')
for i in 0 1 2; do
  check "${spellings[$i]} starts a session" test "$(get "${spellings[$i]}")" = 200
  check "${spellings[$i]} gives its session's cookie" session_cookie
done
for path in "${spellings[@]}"; do
  check "$path may not take the DAD's last connection" test "$(get "$path")" = 503
  check "$path gets no session" no_session_cookie
done
check "the home page answers at once after them" test "$(MAX=5 get /demo/home)" = 200
check "and again" test "$(MAX=5 get '/demo/rows?n=2')" = 200
# Without a connection for the pages nothing below could be served.
[ "$fail" -eq 0 ] || exit 1

# The packages the system keeps in the database: 404 with a short page,
# before anything reaches the database.
for path in '/demo/vkfadmin.set_subject_priv_key?owner=x&encrypted=AAAA' \
  '/demo/vkfadmin.add_attribute?name=zz' '/demo/VKFADMIN.add_attribute?name=zz' \
  '/demo/demo.vkfadmin.add_attribute?name=zz' '/demo/vkf%61dmin.add_attribute?name=zz' \
  '/demo/kly/vkfadmin.add_attribute?name=zz' '/demo//vkfadmin.add_attribute?name=zz' \
  '/demo%2Fvkfadmin.add_attribute?name=zz' '/demo/vkf.get_subject_priv_key' \
  '/demo/dbms_output.put_line?line=hi' '/demo/sys.dbms_describe.describe_procedure' \
  '/demo/kly.get_page' '/demo/hpz_testdoc.process_download' '/demo/debug_cartx.GetDebugSession'; do
  check "$path is not found" test "$(get "$path")" = 404
  check "$path gets a short page" body_has 'cannot be called from a URL of this DAD'
  check "$path's page is short" test "$(stat -c %s "$out_dir/body")" -lt 400
done
check "no key was written" test "$(rows dbsim_vkf_keys)" = 0
check "no attribute was written" test "$(rows dbsim_vkf_attributes)" = 0
check "the home page still serves" test "$(MAX=5 get /demo/home)" = 200

exit $fail
