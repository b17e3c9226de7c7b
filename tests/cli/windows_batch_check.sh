#!/bin/sh
# The batch (--out-dir) of klreport.exe as a Windows user runs it, here under
# Wine: a small tree of the examples, with a sub-folder, a name beyond the
# 8-bit code page, one of klreport's own reports and a hidden file that the
# walk leaves out. Every report byte for byte the committed one, in every
# mode; the index; --skip-existing leaving the reports alone and converting
# again only an input that changed; the exit statuses of broken inputs.
#   windows_batch_check.sh WINE KLREPORT_EXE EXAMPLES_DIR
set -u
# Wine names the files on this side in the locale's character set: UTF-8,
# as the names below are written.
LC_ALL=C.UTF-8
export LC_ALL
. "$(dirname "$0")/wine_check.sh"

cd "$work" || exit 1
unicode='Grüße-☢-µSv'  # no space: the pairs below are split at spaces
mkdir -p tree/sub
cp "$examples/fw540-dumpline5.txt" tree/
cp "$examples/fw540-dumpline5.report.txt" tree/  # a report of klreport's: no transcript
cp "$examples/fw650-dumpline6.txt" tree/sub/
cp "$examples/fw709-two-sets.txt" "tree/sub/$unicode.txt"
cp "$examples/fw709-two-sets.txt" tree/sub/.hidden.txt  # "*.txt" takes no hidden name

# Each report below DIR and the example it is the report of.
pairs="fw540-dumpline5:fw540-dumpline5 sub/fw650-dumpline6:fw650-dumpline6 sub/$unicode:fw709-two-sets"

# What DIR holds: the reports of the three transcripts and the index, no
# more (no temporaries, no report of the report or of the hidden file).
holds_only() { # DIR EXTENSION
  expected=$(printf '%s\n' klreport-index.csv fw540-dumpline5"$2" "sub/fw650-dumpline6$2" "sub/$unicode$2" | sort)
  check
  found=$(cd "$1" && find . -type f | sed 's|^\./||' | sort)
  [ "$found" = "$expected" ] || fail "$1 holds: $(echo "$found" | tr '\n' ' ')"
}

# The reports in every mode with committed ones, the folder named Windows'
# way, with a backslash.
modes="--csv:.csv --text:.report.txt --check:.check.txt --json:.jsonl --summary:.summary.txt --svg:.svg --html:.html"
for pair in $modes; do
  mode=${pair%%:*} extension=${pair#*:} dir=out${pair%%:*}
  check; run "$mode" -q --out-dir="$dir\\reports" tree 2> err || fail "batch $mode: exit status $?: $(cat err)"
  holds_only "$dir/reports" "$extension"
  for p in $pairs; do
    report=$dir/reports/${p%%:*}$extension golden=$examples/${p#*:}$extension
    check; cmp -s "$report" "$golden" || fail "batch $mode: $report differs from $golden"
  done
done

# Globs as on POSIX systems: brackets, classes and '?', and no hidden name
# for a leading '*' or '?'.
check; run -q --out-dir=globbed --glob='[[:lower:]]w[6-9]?0-*' --glob='*-☢-*' --glob='?hidden*' tree 2> err ||
  fail "globs: exit status $?: $(cat err)"
found=$(cd globbed && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "klreport-index.csv sub/$unicode.csv sub/fw650-dumpline6.csv " ] || fail "globs took: $found"

# The index: a row for each transcript, its name in UTF-8, each line ending
# in CR LF.
index=out--csv/reports/klreport-index.csv
cr=$(printf '\r')
check; [ "$(grep -c "$cr\$" "$index")" -eq 4 ] && [ "$(wc -l < "$index")" -eq 4 ] || fail "index: $(cat "$index")"
check; grep -q "^tree/sub/$unicode.txt,sub/$unicode.csv,1309,.*,--csv,.*,ok,189,189," "$index" ||
  fail "index: no row of $unicode: $(cat "$index")"

# Workers that append to the index at once lose no row: a row each of 300
# files on 8 threads.
mkdir many
i=0
while [ $i -lt 300 ]; do
  i=$((i + 1))
  cp "$examples/fw650-dumpline6.txt" many/$i.txt
done
check; run -q -j 8 --out-dir=many-out many 2> err || fail "300 files: exit status $?: $(cat err)"
[ "$(wc -l < many-out/klreport-index.csv)" -eq 301 ] || fail "300 files: $(wc -l < many-out/klreport-index.csv) index lines"

# --skip-existing rewrites no report, and says so of each; an input changed
# since is converted again.
stamp() { ls -li --time-style=full-iso "$1" | awk '{ print $1, $7, $8 }'; }
before=$(for p in $pairs; do stamp "out--csv/reports/${p%%:*}.csv"; done)
check; run --out-dir=out--csv/reports --skip-existing tree 2> err || fail "--skip-existing: exit status $?: $(cat err)"
after=$(for p in $pairs; do stamp "out--csv/reports/${p%%:*}.csv"; done)
[ "$before" = "$after" ] || fail "--skip-existing rewrote reports: $before / $after"
check; grep -q "3 files: 3 ok, 0 with errors, 0 unreadable; 3 skipped" err || fail "--skip-existing said: $(cat err)"
touch -d '2001-02-03 04:05:06' tree/sub/fw650-dumpline6.txt
check; run --out-dir=out--csv/reports --skip-existing tree 2> err || fail "changed input: exit status $?: $(cat err)"
grep -q "^klreport: tree/sub/fw650-dumpline6.txt: ok, 122 rows" err && grep -q "; 2 skipped" err ||
  fail "a changed input was not converted again: $(cat err)"
cmp -s out--csv/reports/sub/fw650-dumpline6.csv "$examples/fw650-dumpline6.csv" || fail "the changed input's report differs"
check; grep -q "^tree/sub/fw650-dumpline6.txt,.*,2001-02-03T04:05:06" "$index" || fail "index after the change: $(cat "$index")"

# Broken inputs: a file that is no transcript exits 1, its report and row
# written; one that cannot be read exits 2.
printf 'no readout here\r\n' > tree/broken.txt
check; run --out-dir=broken tree > out 2> err
status=$?
[ $status -eq 1 ] || fail "a file that is no transcript: exit status $status, not 1"
grep -q "klreport: tree/broken.txt: not a readout transcript" err || fail "a file that is no transcript: $(cat err)"
grep -q "^tree/broken.txt,broken.csv,.*,not a transcript," broken/klreport-index.csv || fail "no row of broken.txt"
check; run --out-dir=missing tree/missing.txt > out 2> err
status=$?
[ $status -eq 2 ] || fail "a missing file: exit status $status, not 2"
grep -q "klreport: tree/missing.txt: No such file or directory" err || fail "a missing file: $(cat err)"
check; [ ! -s out ] || fail "the batch wrote to standard output: $(cat out)"

finish
