#!/bin/sh
# Configures and builds the C++ consumer in WORK with the given CMake
# arguments, runs it on the transcript EXAMPLE.txt and compares its report
# with the golden one (EXAMPLE.csv, EXAMPLE.report.txt).
#   cxx_consumer.sh CMAKE WORK EXAMPLE csv|text CMAKE_ARG...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmake=$1 work=$2 example=$3 kind=$4
shift 4
case $kind in
  csv) golden=$example.csv ;;
  text) golden=$example.report.txt ;;
  *) echo "cxx_consumer.sh: unknown report $kind" >&2; exit 2 ;;
esac

rm -rf "$work"
"$cmake" -S "$here/cxx" -B "$work" "$@"
"$cmake" --build "$work"
"$work/consumer" "$kind" < "$example.txt" > "$work/report"
cmp "$work/report" "$golden"
