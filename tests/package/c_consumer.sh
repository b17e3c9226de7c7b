#!/bin/sh
# Compiles the C consumer as a C program without CMake would be:
#   cc -std=c99 consumer.c $(pkg-config --cflags --libs klreport)
# against the klreport.pc in PCDIR alone, runs it on EXAMPLE.txt with the
# libraries of LIBDIR and compares its text report with EXAMPLE.report.txt.
#   c_consumer.sh CC PKG_CONFIG PCDIR LIBDIR WORK EXAMPLE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cc=$1 pkg_config=$2 pcdir=$3 libdir=$4 work=$5 example=$6

rm -rf "$work"
mkdir -p "$work"
flags=$(PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH= "$pkg_config" --cflags --libs klreport)
echo "pkg-config --cflags --libs klreport: $flags"
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$here/c/consumer.c" $flags -o "$work/consumer"
LD_LIBRARY_PATH=$libdir "$work/consumer" text < "$example.txt" > "$work/report"
cmp "$work/report" "$example.report.txt"
