#!/usr/bin/env bash
# msbgen's include line: a source that includes a range of another's
# messages compiles to the same file as one with those lines written out;
# an include that would make a wrong file is refused with the reason.
#   msbgen_include_test.sh MSBGEN
set -uo pipefail
msbgen=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

mkdir -p "$work/a" "$work/b"
cat >"$work/b/shared.msg" <<'MSG'
charset US7ASCII
00010, 0, "below the range"
12000, 0, "first shared"
12500, 3, "second \"shared\""
13000, 0, "above the range"
MSG
cat >"$work/a/own.msg" <<'MSG'
charset US7ASCII
00501, 0, "own text"
include ../b/shared.msg 12000 12999   # the shared texts
MSG
cat >"$work/a/written.msg" <<'MSG'
charset US7ASCII
00501, 0, "own text"
12000, 0, "first shared"
12500, 3, "second \"shared\""
MSG
"$msbgen" "$work/a/own.msg" "$work/own.msb"
"$msbgen" "$work/a/written.msg" "$work/written.msb"
check "an include compiles as the lines written out" cmp -s "$work/own.msb" "$work/written.msb"

# Sources that must be refused: the source's text, then what the refusal says.
refused() {  # refused NAME REASON SOURCE-TEXT
  printf '%s\n' "$3" >"$work/a/$1.msg"
  local said
  said=$("$msbgen" "$work/a/$1.msg" "$work/$1.msb" 2>&1)
  [ $? -eq 1 ] && grep -qF "$2" <<<"$said" && [ ! -e "$work/$1.msb" ]
}
check "a range with no message is refused" refused empty "no message from 14000 to 14999" \
  $'charset US7ASCII\ninclude ../b/shared.msg 14000 14999'
check "numbers that would not ascend are refused" refused order "message numbers must ascend" \
  $'charset US7ASCII\n12600, 0, "later"\ninclude ../b/shared.msg 12000 12999'
check "another character set is refused" refused latin "included file's charset is US7ASCII" \
  $'charset WE8ISO8859P1\ninclude ../b/shared.msg 12000 12999'
check "a source including itself is refused" refused self "cannot include itself" \
  $'charset US7ASCII\ninclude self.msg 1 2'
check "a missing file is refused" refused missing "cannot be read" \
  $'charset US7ASCII\ninclude ../b/none.msg 1 2'
check "an include without its range is refused" refused norange "expected first message number" \
  $'charset US7ASCII\ninclude ../b/shared.msg'
exit $fail
