# What the demo's end-to-end scripts share, sourced by each after it set
# `run` (the demo/run script), `out_dir` (its scratch folder) and
# MORVEX_DEMO_BUILD. It keeps `fail`, `pids` and `ports`: the demos it
# started and their ports, which stop_demos ends and whose folders it
# removes.
fail=0
pids=()
ports=()
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# Starts a demo in the background on $1 (more arguments go to demo/run),
# its output in $out_dir/demo-PORT.out; waits (bounded generously: a loaded
# machine starts a sanitized pagegate slowly) for its URL line.
start_demo() {
  local port=$1 log="$out_dir/demo-$1.out"
  shift
  "$run" "$@" "$port" >"$log" 2>&1 &
  pids+=($!)
  ports+=("$port")
  for _ in $(seq 900); do
    grep -q '^administration pages:' "$log" && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Ends the demos started (TERM, then KILL after 10 s) and removes their
# folders and locks.
stop_demos() {
  local p port
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
  done
  for port in "${ports[@]}"; do
    rm -rf "$MORVEX_DEMO_BUILD/demosite-$port" "$MORVEX_DEMO_BUILD/demosite-$port.lock"
  done
}
