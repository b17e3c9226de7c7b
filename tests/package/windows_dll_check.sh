#!/bin/sh
# klreport.dll exports exactly the symbols of LIST, the shared library's
# list (demangled; lines of LIST that begin with # are comments), and needs
# no DLL of the compiler's: its C++, GCC and threads runtimes are inside.
#   windows_dll_check.sh OBJDUMP DLL LIST
set -eu
objdump=$1 dll=$2 list=$3

headers=$(mktemp)
expected=$(mktemp)
trap 'rm -f "$headers" "$expected"' EXIT
"$objdump" -p "$dll" > "$headers"

grep -v '^#' "$list" > "$expected"
sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' "$headers" | c++filt |
  LC_ALL=C sort -u | diff -u "$expected" - ||
  { echo "exported symbols of $dll differ from $list (- listed, + exported)" >&2; exit 1; }

runtimes=$(awk '/DLL Name:/ { print $3 }' "$headers" | grep -iE '^lib(stdc\+\+|gcc|winpthread)' || true)
if [ -n "$runtimes" ]; then
  echo "$dll needs the compiler's runtime DLLs: $runtimes" >&2
  exit 1
fi
