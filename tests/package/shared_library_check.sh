#!/bin/sh
# The shared library's soname is SONAME, and it exports exactly the symbols
# of LIST (demangled; lines of LIST that begin with # are comments).
#   shared_library_check.sh LIBRARY SONAME LIST
set -eu
library=$1 soname=$2 list=$3

actual=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
if [ "$actual" != "$soname" ]; then
  echo "soname of $library: '$actual', expected '$soname'" >&2
  exit 1
fi

expected=$(mktemp)
trap 'rm -f "$expected"' EXIT
grep -v '^#' "$list" > "$expected"
nm -D --defined-only -C "$library" | cut -d' ' -f3- | LC_ALL=C sort -u | diff -u "$expected" - ||
  { echo "exported symbols differ from $list (- listed, + exported)" >&2; exit 1; }
