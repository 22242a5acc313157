#!/usr/bin/env bash
# pagegate beside nginx on loopback, under a load that saturates the servers.
#
#   bench/pagegate_bench.sh [seconds]      (default 10 per measurement)
#
# The machine is shared with other work, so the servers and the load generator
# run on cores of their own, named here: SERVER_CPUS (default 4-5) for both
# servers in turn, LOAD_CPUS (default 6-7) for wrk. Both servers are measured
# in the same run under the same pinning, and the report names the cores and
# the machine's load average, which say how far the figures can be trusted.
#
# Needs the release build (cmake --preset release && cmake --build build/release
# --target pagegate) and nginx and wrk (Debian: apt-get install nginx-light wrk;
# the benchmark's own packages, which neither the demo nor the tests need).
# Both servers serve the same static file with access logs off; nginx runs
# with worker_processes auto and keep-alive off, since pagegate speaks HTTP/1.0
# and closes every connection. First the load is raised (wrk threads and
# connections) until the faster server stops gaining; at that load each of
# four measurements reports requests/s, p50 and p99 latency and the servers'
# CPU time per request (user + system of every server process, from /proc):
# the static file from nginx and from pagegate, and a procedure page from
# pagegate beside nginx serving a saved copy of the same HTML.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-10}"
server_cpus="${SERVER_CPUS:-4-5}"
load_cpus="${LOAD_CPUS:-6-7}"
program=build/release/src/gateway/listener/pagegate
for tool in nginx wrk; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is not installed" >&2; exit 2; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
# Pages run their SQL on the stand-in database server the home holds
# (bin/tumbix), which pagegate bequeaths as the demo does.
floor_bin=build/release/bench/page_floor
[ -x "$program" ] && [ -x build/release/home/bin/tumbix ] && [ -x "$floor_bin" ] ||
  cmake --build build/release --target pagegate tumbix page_floor

work=$(mktemp -d /tmp/pagegate_bench.XXXXXX)
pg_pid=""; ng_pid=""; floor_pid=""
cleanup() {
  [ -n "$pg_pid" ] && kill -TERM "$pg_pid" 2>/dev/null && wait "$pg_pid" 2>/dev/null || true
  [ -n "$ng_pid" ] && kill -TERM "$ng_pid" 2>/dev/null || true
  [ -n "$floor_pid" ] && kill -TERM "$floor_pid" 2>/dev/null || true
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
sed -i -e "s|%STATIC%|$work/static|" -e "s|^LoggingLevel = .*|LoggingLevel = None|" "$work/admin/gw.cfg"
head -c 4096 /dev/zero | tr '\0' 'x' > "$work/static/bench.html"
# nginx's workers run as an unprivileged user: they must be able to read the files.
chmod -R a+rX "$work"
# The stand-in's servers write the demo database; root's run as "daemon",
# which gets the folder (as in demo/run).
mkdir -p "$work/standin"
chmod 700 "$work/standin"
if [ "$(id -u)" -eq 0 ]; then chown daemon: "$work/standin"; fi
unset TWO_TASK
# As in demo/run: the stand-in logs no statement, which would grow its file
# with every page.
export TUMBIX_STANDIN="--statement-log off"

pg_port=$(free_port)
NLS_LANG=AMERICAN_AMERICA.UTF8 GQ_GATEWAY_CFG="$work/admin/gw.app" TUMBIX_HOME="$PWD/build/release/home" \
  TUMBIX_STANDIN_DB="$work/standin/demo.db" \
  taskset -c "$server_cpus" "$program" 127.0.0.1 "$pg_port" \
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
taskset -c "$server_cpus" "$nginx_bin" -c "$work/nginx/nginx.conf" -g 'daemon off;' -p "$work/nginx" 2>"$work/nginx/stderr" &
ng_pid=$!
wait_up "$ng_port"

# Clock ticks of user and system time of the given processes.
cpu_ticks() {
  local total=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    total=$((total + $(awk '{ s = $0; sub(/^.*\) /, "", s); split(s, f, " "); print f[12] + f[13] }' "/proc/$p/stat")))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)
usage() { echo "rss_kb=$(awk '/VmRSS/ {print $2}' /proc/$pg_pid/status) fds=$(ls /proc/$pg_pid/fd | wc -l) threads=$(ls /proc/$pg_pid/task | wc -l)"; }
ng_pids() { echo "$ng_pid $(pgrep -P "$ng_pid" | tr '\n' ' ')"; }

# One measurement: wrk at the current load against a URL; the server's pids
# for its CPU time. Sets rps, p50, p99, cpu_us (CPU microseconds per request).
measure() {
  local url=$1; shift
  local before after
  before=$(cpu_ticks "$@")
  taskset -c "$load_cpus" wrk -t"$threads" -c"$conns" -d"${secs}s" --latency -H 'Connection: close' "$url" > "$work/wrk.txt" 2>&1 || true
  after=$(cpu_ticks "$@")
  rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  local n; n=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
  p50=$(awk '$1=="50%" {print $2}' "$work/wrk.txt"); p99=$(awk '$1=="99%" {print $2}' "$work/wrk.txt")
  non2xx=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.txt")
  cpu_us=$(python3 -c "print(round(($after-$before)/$hz*1e6/max(1,$n), 1))")
  requests=$n
}
report() { printf '%-30s %9s req/s  p50 %8s  p99 %8s  cpu/request %7s us %s\n' "$1" "$rps" "$p50" "$p99" "$cpu_us" "${non2xx:+ non-2xx $non2xx}"; }

# The page path's saved copy: the same HTML as a file for nginx.
page="/demo/rows?n=20"
curl -s "http://127.0.0.1:$pg_port$page" > "$work/static/rows.html"
chmod a+r "$work/static/rows.html"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); servers on cores $server_cpus, wrk on cores $load_cpus"
# Find the load that saturates: raise threads and connections until the
# faster server gains less than 5 %.
best=0; chosen="2 64"
full_secs=$secs; secs=$(( secs / 2 > 2 ? secs / 2 : 2 ))
for load in "2 64" "4 128" "6 128" "8 256"; do
  read -r threads conns <<< "$load"
  measure "http://127.0.0.1:$ng_port/static/bench.html" $(ng_pids); ng=$rps
  measure "http://127.0.0.1:$pg_port/static/bench.html" "$pg_pid"; pg=$rps
  faster=$(python3 -c "print(max($ng, $pg))")
  echo "load $threads threads x $conns connections: nginx $ng, pagegate $pg req/s"
  if python3 -c "import sys; sys.exit(0 if $faster > $best * 1.05 else 1)"; then
    best=$faster; chosen=$load
  else
    break
  fi
done
read -r threads conns <<< "$chosen"
secs=$full_secs
echo "saturating load: $threads wrk threads x $conns connections, ${secs} s each"

echo "pagegate before load: $(usage)"
measure "http://127.0.0.1:$ng_port/static/bench.html" $(ng_pids); report "nginx static 4 KB"; ng_rps=$rps; ng_p99=$p99
measure "http://127.0.0.1:$pg_port/static/bench.html" "$pg_pid"; report "pagegate static 4 KB"; pg_rps=$rps; pg_p99=$p99
measure "http://127.0.0.1:$ng_port/static/rows.html" $(ng_pids); report "nginx saved copy of the page"; ngp_rps=$rps; ngp_cpu=$cpu_us
# A page's SQL runs in the stand-in's servers, pagegate's children (started
# as its connections are): their CPU time per page is counted apart.
standin_pids() { pgrep -P "$pg_pid" | tr '\n' ' '; }
standin_before=$(cpu_ticks $(standin_pids))
measure "http://127.0.0.1:$pg_port$page" "$pg_pid"; report "pagegate page $page"; pgp_rps=$rps; pgp_p99=$p99; pgp_cpu=$cpu_us
sd_cpu=$(python3 -c "print(round(($(cpu_ticks $(standin_pids))-$standin_before)/$hz*1e6/max(1,$requests), 1))")
echo "  and in the stand-in's $(standin_pids | wc -w) servers: $sd_cpu us CPU per page"
echo "pagegate after load: $(usage); load average now $(cut -d" " -f1-3 /proc/loadavg)"
# The floor under a page: a server that does nothing but the page's
# exchanges with a server process over pipes (and the HTTP accept, read, send
# and close), on the same cores, under the same load, with as many serving
# threads as the demo DAD has connections; and the same server with no
# exchange (and 64 threads, as it then waits only on its clients), whose CPU
# per request shows what the exchanges alone cost (its blocking threads, one
# client each, do not saturate the cores, so its requests/s compare nothing).
floor_port=$(free_port)
taskset -c "$server_cpus" "$floor_bin" "$floor_port" "$work/static/rows.html" 6 4 &
floor_pid=$!
wait_up "$floor_port"
floor_pids() { echo "$floor_pid $(pgrep -P "$floor_pid" | tr '\n' ' ')"; }
measure "http://127.0.0.1:$floor_port/" $(floor_pids); report "floor: 6 exchanges, no work"; fl6_rps=$rps; fl6_cpu=$cpu_us; fl6_p99=$p99
kill -TERM "$floor_pid" 2>/dev/null; wait "$floor_pid" 2>/dev/null || true
# The same floor with pagegate's division of the work between threads (an
# accepting thread, a dispatcher reading the request, serving threads that
# make the exchanges): what those hand-overs add to the floor.
floor_port=$(free_port)
taskset -c "$server_cpus" "$floor_bin" "$floor_port" "$work/static/rows.html" 6 4 1 &
floor_pid=$!
wait_up "$floor_port"
measure "http://127.0.0.1:$floor_port/" $(floor_pids); report "floor: and hand-overs"; flh_rps=$rps; flh_cpu=$cpu_us; flh_p99=$p99
kill -TERM "$floor_pid" 2>/dev/null; wait "$floor_pid" 2>/dev/null || true
floor_port=$(free_port)
taskset -c "$server_cpus" "$floor_bin" "$floor_port" "$work/static/rows.html" 0 64 &
floor_pid=$!
wait_up "$floor_port"
measure "http://127.0.0.1:$floor_port/" $(floor_pids); report "floor: no exchange"; fl0_cpu=$cpu_us
kill -TERM "$floor_pid" 2>/dev/null; wait "$floor_pid" 2>/dev/null || true
floor_pid=""
python3 - "$pg_rps" "$ng_rps" "$pg_p99" "$ng_p99" "$pgp_rps" "$ngp_rps" "$fl6_rps" "$ngp_cpu" "$fl6_cpu" "$fl0_cpu" \
  "$pgp_p99" "$fl6_p99" "$pgp_cpu" "$sd_cpu" "$flh_rps" "$flh_cpu" "$flh_p99" <<'PY'
import sys
def ms(t):
    for unit, f in (("us", 1e-3), ("ms", 1.0), ("s", 1e3)):
        if t.endswith(unit) and not (unit == "s" and t.endswith(("us", "ms"))):
            return float(t[:-len(unit)]) * f
    return float(t)
pg, ng, pgp99, ngp99, pgp, ngp, fl6, ngpcpu, fl6cpu, fl0cpu, pgpp99, fl6p99, pgpcpu, sdcpu, flh, flhcpu, flhp99 = sys.argv[1:]
print(f"static throughput pagegate/nginx: {float(pg)/float(ng):.2f} (goal >= 1)")
print(f"static p99 pagegate/nginx: {ms(pgp99)/ms(ngp99):.2f} (goal <= 2)")
print(f"page path pagegate/saved copy on nginx: {float(pgp)/float(ngp):.2f} (goal >= 0.8)")
print(f"floor of six exchanges/saved copy on nginx: {float(fl6)/float(ngp):.2f}; its CPU per request "
      f"{float(fl6cpu)/float(ngpcpu):.2f} times nginx's, {float(fl6cpu)-float(fl0cpu):.0f} us more than without exchanges")
print(f"page path/floor of six exchanges: {float(pgp)/float(fl6):.2f} (goal >= 0.8)")
print(f"page p99/floor's p99: {ms(pgpp99)/ms(fl6p99):.2f} (goal <= 2)")
print(f"CPU per page, pagegate and the stand-in/floor's: {(float(pgpcpu)+float(sdcpu))/float(fl6cpu):.2f} (goal <= 1.25)")
print(f"floor with hand-overs/floor: {float(flh)/float(fl6):.2f}, p99 {ms(flhp99)/ms(fl6p99):.2f}, CPU {float(flhcpu)/float(fl6cpu):.2f}; "
      f"page path/floor with hand-overs: {float(pgp)/float(flh):.2f}")
PY
echo "(wrk counts each close-delimited page, which has no Content-Length, as a completed request"
echo " and also as a read error; static files carry Content-Length and show no such errors)"
