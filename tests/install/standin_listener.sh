#!/usr/bin/env bash
# Runs a program against a stand-in listener started for it on a loopback
# port, with the listener's connect descriptor as the program's last
# argument; the listener (and the servers it started) ends with the script.
# The program has SECONDS_ALLOWED seconds (default 60) before it is ended.
#   standin_listener.sh TUMBIX PROGRAM [ARG...]
set -euo pipefail
tumbix="$1"
shift
work="$(mktemp -d)"
lsnr=""
stop() {
  if [ -n "$lsnr" ]; then
    kill -TERM "$lsnr" 2>/dev/null || true
    wait "$lsnr" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT

"$tumbix" listen --port 0 >"$work/out" 2>"$work/err" &
lsnr=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/out")"
  [ -n "$port" ] && break
  kill -0 "$lsnr" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the stand-in listener did not start:" >&2
  cat "$work/err" >&2
  exit 1
fi
timeout "${SECONDS_ALLOWED:-60}" "$@" \
  "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=$port))(CONNECT_DATA=(SID=STANDIN)))"
