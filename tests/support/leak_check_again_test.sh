#!/usr/bin/env bash
# The suite launcher of the sanitized builds (tests/support/leak_check_again.sh)
# runs a suite again only when every test passed and LeakSanitizer could not
# make its exit check; every other failure is the suite's answer.
set -u
launcher=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in test program: the first run prints what its case names and exits
# with the case's status; a later run passes cleanly. The runs are counted in
# a file beside it.
cat > "$work/program.sh" <<'PROGRAM'
#!/usr/bin/env bash
runs_file=$1 kind=$2
runs=$(( $(cat "$runs_file" 2>/dev/null || echo 0) + 1 ))
echo "$runs" > "$runs_file"
echo "[==========] 2 tests from 1 test suite ran."
if [ "$runs" -gt 1 ]; then echo "[  PASSED  ] 2 tests."; exit 0; fi
case $kind in
  tracer)
    echo "[  PASSED  ] 2 tests."
    echo "==1==LeakSanitizer has encountered a fatal error." >&2
    exit 1 ;;
  tracer-always)
    echo "[  PASSED  ] 2 tests."
    echo "==1==LeakSanitizer has encountered a fatal error." >&2
    echo 0 > "$runs_file"
    exit 1 ;;
  failed)
    echo "[  PASSED  ] 1 test."
    echo "[  FAILED  ] 1 test, listed below:"
    echo "==1==LeakSanitizer has encountered a fatal error." >&2
    exit 1 ;;
  leak)
    echo "[  PASSED  ] 2 tests."
    echo "==1==ERROR: LeakSanitizer: detected memory leaks" >&2
    echo "==1==LeakSanitizer has encountered a fatal error." >&2
    exit 1 ;;
  crash)
    echo "Segmentation fault" >&2
    exit 139 ;;
  pass)
    echo "[  PASSED  ] 2 tests."
    exit 0 ;;
esac
PROGRAM
chmod +x "$work/program.sh"

# case, status the launcher must end with, runs of the program it must make
while read -r kind want_rc want_runs; do
  rm -f "$work/runs"
  out=$("$launcher" "$work/program.sh" "$work/runs" "$kind" 2>&1)
  rc=$?
  runs=$(cat "$work/runs")
  [ "$kind" = tracer-always ] && runs=$(grep -c 'fatal error' <<<"$out")
  if [ "$rc" -ne "$want_rc" ] || [ "$runs" -ne "$want_runs" ]; then
    echo "FAIL $kind: status $rc (want $want_rc), runs $runs (want $want_runs)"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
  # The first run's output reaches CTest whole.
  if ! grep -q '^\[==========\] 2 tests' <<<"$out"; then
    echo "FAIL $kind: the program's output was not passed on"
    failures=$((failures + 1))
  fi
done <<'CASES'
pass 0 1
tracer 0 2
tracer-always 1 2
failed 1 1
leak 1 1
crash 139 1
CASES

[ "$failures" -eq 0 ] && echo "all cases as expected"
exit "$failures"
