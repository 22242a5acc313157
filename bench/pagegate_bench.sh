#!/usr/bin/env bash
# pagegate beside nginx on loopback, and a bounded load test of pagegate.
#
#   bench/pagegate_bench.sh [seconds]      (default 10 per measurement)
#
# Needs the release build (cmake --preset release && cmake --build build/release
# --target pagegate) and nginx and wrk (Debian: apt-get install nginx-light wrk).
# Both servers serve the same static file with access logs off; nginx runs
# with keep-alive off, since pagegate speaks HTTP/1.0 and closes every
# connection. Prints requests per second, the ratio pagegate/nginx for the
# static file, the page throughput with its latency percentiles, and the
# memory and descriptor counts of pagegate before and after the load test.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-10}"
conns=64
threads=2
program=build/release/testbed/pagegate
for tool in nginx wrk; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is not installed" >&2; exit 2; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$program" ] || cmake --build build/release --target pagegate

work=$(mktemp -d /tmp/pagegate_bench.XXXXXX)
pg_pid=""; ng_pid=""
cleanup() {
  [ -n "$pg_pid" ] && kill -TERM "$pg_pid" 2>/dev/null && wait "$pg_pid" 2>/dev/null || true
  [ -n "$ng_pid" ] && kill -TERM "$ng_pid" 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_up() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2; exit 1
}

# The demo site with a 4 KB static file and logging off.
cp -r testbed/demosite/site/. "$work/"
mkdir -p "$work/log" "$work/nginx"
sed -i -e "s|%STATIC%|$work/static|" -e "s|LoggingLevel = Standard|LoggingLevel = None|" "$work/admin/gw.cfg"
head -c 4096 /dev/zero | tr '\0' 'x' > "$work/static/bench.html"
# nginx's workers run as an unprivileged user: they must be able to read the files.
chmod -R a+rX "$work"

pg_port=$(free_port)
GQ_GATEWAY_CFG="$work/admin/gw.app" TUMBIX_HOME="$PWD/build/release/home" "$program" 127.0.0.1 "$pg_port" \
  > "$work/pagegate.out" 2>&1 &
pg_pid=$!
wait_up "$pg_port"

ng_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  default_type text/html;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$ng_port;
    location /static/ { alias $work/static/; }
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -g 'daemon off;' -p "$work/nginx" 2>"$work/nginx/stderr" &
ng_pid=$!
wait_up "$ng_port"

# wrk's summary: requests/s, errors, and the latency distribution.
run_wrk() {
  wrk -t"$threads" -c"$conns" -d"${secs}s" --latency -H 'Connection: close' "$1" > "$work/wrk.txt" 2>&1 || true
  rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  errs=$(awk '/Socket errors/ {print}' "$work/wrk.txt")
  non2xx=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.txt")
  p50=$(awk '$1=="50%" {print $2}' "$work/wrk.txt"); p90=$(awk '$1=="90%" {print $2}' "$work/wrk.txt")
  p99=$(awk '$1=="99%" {print $2}' "$work/wrk.txt")
}
usage() { echo "rss_kb=$(awk '/VmRSS/ {print $2}' /proc/$pg_pid/status) fds=$(ls /proc/$pg_pid/fd | wc -l) threads=$(ls /proc/$pg_pid/task | wc -l)"; }

echo "pagegate before load: $(usage)"
run_wrk "http://127.0.0.1:$ng_port/static/bench.html"; ng_rps=$rps
echo "nginx    static  ${ng_rps} req/s  p50 $p50 p90 $p90 p99 $p99  ${errs:-no socket errors} ${non2xx:+non-2xx $non2xx}"
run_wrk "http://127.0.0.1:$pg_port/static/bench.html"; pg_rps=$rps
echo "pagegate static  ${pg_rps} req/s  p50 $p50 p90 $p90 p99 $p99  ${errs:-no socket errors} ${non2xx:+non-2xx $non2xx}"
echo "static ratio pagegate/nginx: $(python3 -c "print(round($pg_rps/$ng_rps, 2))")  (goal >= 0.8)"
run_wrk "http://127.0.0.1:$pg_port/demo/rows?n=20"
echo "pagegate page    ${rps} req/s  p50 $p50 p90 $p90 p99 $p99  ${errs:-no socket errors} ${non2xx:+non-2xx $non2xx}"
echo "pagegate after load: $(usage)"
# More rounds of the same load: memory and descriptors must level off.
for round in 2 3 4; do
  run_wrk "http://127.0.0.1:$pg_port/demo/home"
  echo "pagegate page round $round ${rps} req/s  ${non2xx:+non-2xx $non2xx}  $(usage)"
done
echo "(wrk counts each close-delimited page, which has no Content-Length, as a completed request"
echo " and also as a read error; static files carry Content-Length and show no such errors)"
