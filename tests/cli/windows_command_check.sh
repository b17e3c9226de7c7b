#!/bin/sh
# klreport.exe as a Windows user runs it, here under Wine: every committed
# report of every example byte for byte, from a file, from standard input
# and into an output file, new or replaced; then what Windows does its own
# way: UTF-16 file names, which file is which, directories, usage errors.
#   windows_command_check.sh WINE KLREPORT_EXE EXAMPLES_DIR
set -u
. "$(dirname "$0")/wine_check.sh"

# The modes and the extension of their committed reports.
modes="--csv:.csv --text:.report.txt --check:.check.txt --json:.jsonl --summary:.summary.txt --svg:.svg --html:.html"

cd "$work" || exit 1
for transcript in "$examples"/*.txt; do
  case $transcript in *.report.txt | *.check.txt | *.summary.txt) continue ;; esac
  name=${transcript%.txt}
  for pair in $modes; do
    mode=${pair%%:*} golden=$name${pair#*:}
    [ -f "$golden" ] || continue
    what="$(basename "$name") $mode"
    check; run "$mode" "$transcript" > out || fail "$what: exit status $?"
    cmp -s out "$golden" || fail "$what: standard output differs from $golden"
    check; run "$mode" < "$transcript" > out || fail "$what < file: exit status $?"
    cmp -s out "$golden" || fail "$what: report of standard input differs from $golden"
    rm -f new.out
    check; run "$mode" -o new.out "$transcript" || fail "$what -o new: exit status $?"
    cmp -s new.out "$golden" || fail "$what: new output file differs from $golden"
    echo "an older report" > old.out
    check; run "$mode" -o old.out "$transcript" || fail "$what -o old: exit status $?"
    cmp -s old.out "$golden" || fail "$what: replaced output file differs from $golden"
  done
done
example=$examples/fw709-two-sets

# File names beyond the 8-bit code page, in a directory named by a
# Windows path with backslashes.
mkdir 'Ablesung ☢'
cp "$example.txt" 'Ablesung ☢/Grüße ☢ µSv.txt'
check; run --text -o 'Ablesung ☢\Bericht ☢ µSv.txt' 'Ablesung ☢\Grüße ☢ µSv.txt' || fail "UTF-16 names: exit status $?"
cmp -s 'Ablesung ☢/Bericht ☢ µSv.txt' "$example.report.txt" || fail "UTF-16 names: the report differs"

# The input is never its output: by its name, by another name (a hard
# link) and through the full Windows path.
cp "$example.txt" in.txt
ln in.txt link.txt
for target in in.txt link.txt "Z:$(pwd | tr / '\\')\\in.txt"; do
  check; run -o "$target" in.txt 2> err
  status=$?
  [ $status -eq 2 ] || fail "-o $target onto the input: exit status $status, not 2"
  grep -q "is the input file; it is not overwritten" err || fail "-o $target onto the input: $(cat err)"
  cmp -s in.txt "$example.txt" || fail "-o $target onto the input: the input changed"
done

# Errors name the file and the reason, and exit with 2.
mkdir folder
for case in "folder:klreport: folder: Is a directory" "-o folder in.txt:klreport: folder: Is a directory" \
  "missing.txt:klreport: missing.txt: No such file or directory" "--bogus in.txt:klreport: unknown option '--bogus'" \
  "-d reports -:klreport: -: standard input is not read in a batch; name the files"; do
  args=${case%%:*} message=${case#*:}
  # shellcheck disable=SC2086
  check; run $args > out 2> err
  status=$?
  [ $status -eq 2 ] || fail "klreport $args: exit status $status, not 2"
  [ -s out ] && fail "klreport $args: wrote to standard output"
  grep -qF "$message" err || fail "klreport $args: '$(cat err)', not '$message'"
done

# Standard output is binary: --version is one line that ends in LF alone.
check; run --version > out
cr=$(printf '\r')
{ grep -Eq '^klreport [0-9]+\.[0-9]+\.[0-9]+$' out && [ "$(wc -l < out)" -eq 1 ] && ! grep -q "$cr" out; } ||
  fail "--version: $(od -c out | head -n 2)"

# No temporary file stays behind.
finish
