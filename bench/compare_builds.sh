#!/usr/bin/env bash
# Every report of two builds of the klreport command side by side: each
# transcript of the given folders in every format, with and without
# --salvage; output, messages and exit code compared. Prints each difference
# and a count; exit 1 on any.
#
#   bench/compare_builds.sh OLD_KLREPORT NEW_KLREPORT DIR...
set -uo pipefail
old=$1
new=$2
shift 2
runs=0
differ=0
for dir in "$@"; do
  for f in "$dir"/*.txt; do
    for format in --csv --text --check --json --summary --svg --html; do
      for salvage in "" --salvage; do
        a=$("$old" $format $salvage "$f" 2>&1 | md5sum; echo "${PIPESTATUS[0]}")
        b=$("$new" $format $salvage "$f" 2>&1 | md5sum; echo "${PIPESTATUS[0]}")
        runs=$((runs + 1))
        if [ "$a" != "$b" ]; then
          differ=$((differ + 1))
          echo "differs: $format $salvage $f"
        fi
      done
    done
  done
done
echo "$runs runs compared, $differ differ"
[ "$differ" -eq 0 ]
