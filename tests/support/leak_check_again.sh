#!/usr/bin/env bash
# Runs one suite of a sanitized test program: leak_check_again.sh PROGRAM ARGS...
#
# LeakSanitizer checks for leaks as the program exits, from a task of its own
# that stops the program's threads. When the system cannot make that task (on
# a loaded machine the user's or the container's limit of tasks is reached for
# a moment) it prints "LeakSanitizer has encountered a fatal error" and fails
# a run whose tests all passed, having checked nothing. Such a run is made once
# more, so that the leak check is made instead of failing on the machine's
# load. Anything else stands as it is: a failed test, a leak found, a crash, or
# the same fatal error a second time.
set -u
log=$(mktemp "${TMPDIR:-/tmp}/suite_run.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT

"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ] &&
   grep -q 'LeakSanitizer has encountered a fatal error' "$log" &&
   ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$log" &&
   grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
  echo "leak_check_again.sh: every test passed but LeakSanitizer could not make its check (status $rc); running the suite once more"
  "$@"
  rc=$?
fi
exit "$rc"
