#!/usr/bin/env bash
# The gateway as an administrator installs it (cmake --install into a
# scratch prefix) and starts it for a DAD with no connect string and no
# TWO_TASK: the package holds no local database server, and pagegate says so
# when it starts and in the DAD's log; the page is a 503 that says the
# database cannot be reached; the installed home ships the gateway's page
# files. With TWO_TASK set, start-up says nothing of it.
#   installed_gateway_test.sh BUILD_DIR WORK_DIR
set -uo pipefail
build=$1
work=$2
fail=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
gate=""
stop_gate() {
  [ -n "$gate" ] || return 0
  kill -TERM "$gate" 2>/dev/null
  for _ in $(seq 150); do kill -0 "$gate" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$gate" 2>/dev/null
  wait "$gate" 2>/dev/null
  gate=""
}
cleanup() {
  stop_gate
  if [ "$fail" -ne 0 ]; then
    for f in "$work"/site/log/* "$work"/pagegate-*.err; do [ -f "$f" ] && { echo "--- $f"; tail -30 "$f"; }; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi
home="$prefix/share/morvex"

for page in 403.htm 404.htm 500.htm invalid.htm invalidd.htm logfail.htm dbdown.htm qrm.htm \
  toomany.htm nodatadb.htm deauthok.htm deauthfail.htm debug.htm; do
  check "the home ships $page with a text" grep -q '<h1>' "$home/gateway/admin/$page"
done
check "the package holds no local database server" test ! -e "$home/bin/tumbix"

# A site as docs/gateway.md lays one out: the configuration files, the
# home's pages beside them, a log folder.
site="$work/site"
mkdir -p "$site/admin" "$site/log"
cp "$home/gateway/admin/"*.htm "$site/admin/"
cat >"$site/admin/gw.app" <<'APP'
[GQGATEWAY]
defaultDAD = shop
[DAD_shop]
username = scott
password = tiger
default_page = home
reuse = Yes
APP
cat >"$site/admin/gw.cfg" <<'CFG'
[SERVER]
LoggingLevel = Error
[MIMETypes]
text/html  html htm
CFG

. "$(dirname "$0")/../support/listening.sh"
# Starts the installed pagegate on a free port with the environment given
# as VAR=value words (TUMBIX_HOME and TWO_TASK are unset first); waits
# (bounded) until it listens, on another port where the one found free was
# taken meanwhile. Its standard error goes to pagegate-PORT.err.
start_gate() {
  for _ in 1 2 3; do
    port=$(free_port)
    (cd "$site/log" && exec env -u TUMBIX_HOME -u TWO_TASK -u QRM_ADMIN GQ_GATEWAY_CFG="$site/admin/gw.app" \
      "$@" "$prefix/bin/pagegate" 127.0.0.1 "$port" >"$work/pagegate-$port.out" 2>"$work/pagegate-$port.err") &
    gate=$!
    for _ in $(seq 300); do
      holds_listener "$port" "$gate" && return 0
      kill -0 "$gate" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$gate" 2>/dev/null && return 1
    grep -q 'Address already in use' "$work/pagegate-$port.err" || return 1
  done
  return 1
}

check "the installed pagegate starts" start_gate
said="$work/pagegate-$port.err"
check "its start-up says that no local server is installed and TWO_TASK must name a database" \
  grep -qF "pagegate: DAD shop: no local database server is installed ($home/bin/tumbix); TWO_TASK must name a database" "$said"
status=$(curl -s -m 30 -D "$work/head" -o "$work/body" -w '%{http_code}' "http://127.0.0.1:$port/shop/home")
check "the page is a 503 (got $status)" test "$status" = 503
check "the 503 is an HTML page" grep -qi '^Content-Type: text/html' "$work/head"
check "it says the database cannot be reached" grep -q 'database cannot be reached' "$work/body"
dad_log="$site/log/${port}_dad_shop.log"
check "the DAD log names the failed logon" grep -q 'Logon to DAD shop failed' "$dad_log"
check "the DAD log says that no local server is installed" \
  grep -qF "No local database server is installed ($home/bin/tumbix): TWO_TASK must name a database" "$dad_log"
check "the DAD log holds no password" bash -c '! grep -q tiger "$1"' _ "$dad_log"
stop_gate

check "with TWO_TASK the installed pagegate starts" start_gate TWO_TASK=elsewhere
check "and its start-up says nothing of a local server" \
  bash -c '! grep -q "no local database server" "$1"' _ "$work/pagegate-$port.err"
stop_gate

exit $fail
