#!/bin/sh
# Configures and builds the consumer in SOURCE (the C++ one in cxx, the C one
# in c) in WORK with the given CMake arguments, runs it on the transcript
# EXAMPLE.txt and compares its report with the golden one (EXAMPLE.csv,
# EXAMPLE.report.txt).
#   cmake_consumer.sh CMAKE SOURCE WORK EXAMPLE csv|text CMAKE_ARG...
set -eu
cmake=$1 source=$2 work=$3 example=$4 kind=$5
shift 5
case $kind in
  csv) golden=$example.csv ;;
  text) golden=$example.report.txt ;;
  *) echo "cmake_consumer.sh: unknown report $kind" >&2; exit 2 ;;
esac

rm -rf "$work"
"$cmake" -S "$source" -B "$work" "$@"
"$cmake" --build "$work"
"$work/consumer" "$kind" < "$example.txt" > "$work/report"
cmp "$work/report" "$golden"
