#!/usr/bin/env bash
# The batch benchmark: an archive of transcripts made by the transcript
# builder (TYPICAL typical ones, default 10000, and MAXIMAL with the largest
# log, default 100), converted to CSV on the same machine in one run by
#
#   - a plain serial shell loop of the single-file command,
#   - xargs -P(cores) of the single-file command, one file per call, each
#     writing its own report (-n2: the file and its -o option),
#   - klreport --out-dir on 1, 2, 4, ... and all cores (taskset), best of
#     three runs each,
#   - the ceiling for scaling: 8 (or all cores, where there are fewer)
#     one-worker batches at once on disjoint parts of the archive,
#
# and every report of the batch compared byte for byte with the single-file
# command's. The archive and the reports go into a temporary directory below
# $TMPDIR (default /tmp), which is removed at the end; TMPDIR=/dev/shm
# measures without the disk.
#
#   bench/batch.sh [TYPICAL [MAXIMAL]]
set -euo pipefail
cd "$(dirname "$0")/.."

typical=${1:-10000}
maximal=${2:-100}
build=${KLREPORT_BENCH_BUILD:-build-bench}
# A build of its own without the tests, or an existing Release build (CI's)
# with the benchmarks added.
if [[ -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DKLREPORT_BUILD_BENCH=ON >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLREPORT_BUILD_TESTS=OFF -DKLREPORT_BUILD_BENCH=ON \
    >/dev/null
fi
cmake --build "$build" --target klreport_cli klreport_archive >/dev/null
klreport=$PWD/$build/klreport
cores=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/klreport-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/klreport_archive" "$work/archive" "$typical" "$maximal"
cd "$work"
find archive -name '*.txt' | sort >list
files=$(wc -l <list)
cat $(cat list) >/dev/null # the archive in the page cache for every run

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
bytes_below() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
fresh() { rm -rf "$1" && find archive -type d | sed "s|^archive|$1|" | xargs mkdir -p; }

# The report of archive/X.txt: DIR/X.csv.
report_of() { local r=${2#archive/}; echo "$1/${r%.txt}.csv"; }

serial_loop() {
  while read -r f; do
    "$klreport" -o "$(report_of serial "$f")" "$f" 2>/dev/null || true
  done <list
}

xargs_runs() {
  while read -r f; do printf -- '-o%s\0%s\0' "$(report_of xargs "$f")" "$f"; done <list >pairs
  sync
  local start end
  start=$(now)
  xargs -0 -n2 -P"$cores" "$klreport" <pairs 2>/dev/null || true
  end=$(now)
  seconds "$start" "$end"
}

fresh serial
sync
start=$(now)
serial_loop
serial_time=$(seconds "$start" "$(now)")
fresh xargs
xargs_time=$(xargs_runs)

# Best of three: the machine may be shared.
batch_time() {
  local n=$1 best="" t start end
  for _ in 1 2 3; do
    rm -rf "batch$n"
    sync
    start=$(now)
    taskset -c "0-$((n - 1))" "$klreport" -q -j "$n" --out-dir "batch$n" archive 2>/dev/null || true
    end=$(now)
    t=$(seconds "$start" "$end")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
counts=()
for n in 1 2 4 8 16 32 64; do [ "$n" -lt "$cores" ] && counts+=("$n"); done
counts+=("$cores")
declare -A batch
for n in "${counts[@]}"; do batch[$n]=$(batch_time "$n"); done

# What the machine gives to work that shares nothing: N one-worker batches at
# once, each on its own core and its own N-th of the list (neighbours
# together, as the batch's workers take them), best of three. The batch on N
# cores can reach this, not more.
ceiling_time() {
  local n=$1 best="" t start end i
  rm -rf parts && mkdir parts && split -l $(((files + n - 1) / n)) -d -a 3 list parts/p
  for _ in 1 2 3; do
    rm -rf ceiling && mkdir ceiling
    sync
    start=$(now)
    i=0
    for p in parts/p*; do
      taskset -c "$i" "$klreport" -q -j 1 --out-dir "ceiling/${p##*/}" $(cat "$p") 2>/dev/null &
      i=$((i + 1))
    done
    wait
    end=$(now)
    t=$(seconds "$start" "$end")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  rm -rf ceiling parts
  echo "$best"
}
ceiling_n=$((cores < 8 ? cores : 8))
ceiling=$(ceiling_time "$ceiling_n")

# Byte for byte: the batch on all cores against the single-file command.
# The batch also writes its index.
diff -r -q -x klreport-index.csv xargs "batch$cores" >/dev/null || { echo "batch.sh: the batch's reports differ from the command's" >&2; exit 1; }
diff -r -q serial xargs >/dev/null || { echo "batch.sh: the serial loop's reports differ from xargs'" >&2; exit 1; }

in_mb=$(awk -v b="$(bytes_below archive)" 'BEGIN { printf "%.1f", b / 1e6 }')
out_bytes=$(bytes_below xargs)
row() {
  awk -v name="$1" -v t="$2" -v n="$files" -v b="$out_bytes" -v base="$3" -v x="$xargs_time" 'BEGIN {
    printf "| %s | %.3f | %.0f | %.0f | %s | %.1f |\n", name, t, n / t, b / 1e6 / t,
           base == "" ? "" : sprintf("%.2f", base / t), x / t }'
}
echo "machine: $cores cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
  "$(df -T "$work" | awk 'NR == 2 { print $2 }') at ${TMPDIR:-/tmp}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "archive: $files files ($typical typical, $maximal maximal), $in_mb MB of transcripts," \
  "$(awk -v b="$out_bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB of CSV reports; every batch report identical to the command's"
echo
echo "| run | s | files/s | MB of report/s | speed-up over 1 core | vs xargs |"
echo "|---|---:|---:|---:|---:|---:|"
row "serial shell loop" "$serial_time" ""
row "xargs -P$cores -n2" "$xargs_time" ""
for n in "${counts[@]}"; do row "klreport --out-dir -j$n ($n cores)" "${batch[$n]}" "${batch[1]}"; done
row "$ceiling_n one-worker batches at once, each on an $ceiling_n-th" "$ceiling" "${batch[1]}"
