#!/usr/bin/env bash
# Compiler launcher of clang's precompiled header for the test programs
# (tests/CMakeLists.txt): called as `pch_from_root.sh COMPILER ARGS... -o OUT
# -c SOURCE`, it compiles SOURCE as a header into OUT so that OUT is the same
# file in every checkout. Clang writes into a precompiled header the path of
# its source, the directory it was made in and the folders of the -I
# options; those name the checkout, so the header, and with it every test
# batch that loads it, would miss the compiler cache in another clone. Here
# the header is read from standard input and written to standard output in
# the root folder, without the -I options (it includes system headers
# only). The compiler cache cannot store a compile from standard input: the
# header is compiled in every build, and the batches hit.
set -euo pipefail
args=()
out=''
src=''
depfile=''
while [ $# -gt 0 ]; do
  case $1 in
    -o) out=$2; shift 2 ;;
    -c) src=$2; shift 2 ;;
    -MF) depfile=$2; shift 2 ;;
    -MD | -MMD) shift ;;
    -MT) shift 2 ;;
    -I?*) shift ;;
    -I) shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$out" ] || [ -z "$src" ]; then
  echo "pch_from_root.sh: -o and -c are needed" >&2
  exit 2
fi
case $out in /*) ;; *) out=$PWD/$out ;; esac
case $src in /*) ;; *) src=$PWD/$src ;; esac
(cd / && "${args[@]}" -x c++-header -Xclang -emit-pch -o - -c - <"$src" >"$out.tmp")
mv "$out.tmp" "$out"
# The header depends on its list alone: the system headers change only
# with the packages, and a new compiler reconfigures the build.
if [ -n "$depfile" ]; then
  case $depfile in /*) ;; *) depfile=$PWD/$depfile ;; esac
  printf '%s: %s\n' "$out" "$src" >"$depfile"
fi
