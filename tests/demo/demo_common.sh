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
. "$(dirname "${BASH_SOURCE[0]}")/../support/listening.sh"
# start_demo VAR [demo/run arguments]: starts a demo in the background on a
# free port, which goes into VAR, its output in $out_dir/demo-PORT.out; waits
# (bounded generously: a loaded machine starts a sanitized pagegate slowly)
# for its URL line. A port found free may be taken by another test's server
# (or demo) before the demo's pagegate binds it: the demo then ends saying
# so, and another port is tried. A demo refused for another's port leaves
# that folder alone, and so does stop_demos.
start_demo() {
  local -n chosen=$1
  shift
  local demo_try demo_port demo_log
  for demo_try in 1 2 3; do
    demo_port=$(free_port)
    while [[ " ${ports[*]} " == *" $demo_port "* ]]; do demo_port=$(free_port); done
    chosen=$demo_port
    demo_log="$out_dir/demo-$demo_port.out"
    "$run" "$@" "$demo_port" >"$demo_log" 2>&1 &
    pids+=($!)
    ports+=("$demo_port")
    for _ in $(seq 900); do
      grep -q '^administration pages:' "$demo_log" && return 0
      kill -0 "${pids[-1]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "${pids[-1]}" 2>/dev/null && return 1
    if grep -q 'already runs on port' "$demo_log"; then
      unset 'ports[-1]'
    elif ! grep -q 'Address already in use' "$demo_log"; then
      return 1
    fi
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
