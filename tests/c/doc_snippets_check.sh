#!/bin/sh
# The C functions of the library's page on the bundled examples: print_csv
# gives the golden CSV report; print_highest_rate the highest dose rate of
# that report and the end of its row's interval; print_alarms the report's
# alarms; and for EXAMPLE_SHOWN what the page says they print.
#   doc_snippets_check.sh PROGRAM PAGE EXAMPLE_SHOWN EXAMPLE...
set -eu
program=$1 page=$2 shown=$3
shift 3
for example in "$@"; do
  "$program" csv < "$example.txt" | cmp - "$example.csv"
  # The first row with the highest rate; its date dd.mm.yyyy as ISO 8601.
  expected=$(awk -F';' 'NR > 1 && $5 != "" && $5 != "NaN" && (!found || $5 + 0 > highest) {
      highest = $5 + 0; rate = $5; split($1, d, "."); at = d[3] "-" d[2] "-" d[1] " " $2; found = 1 }
    END { if (found) printf "%s uSv/h at %s UTC\n", rate, at }' "$example.csv")
  got=$("$program" highest < "$example.txt")
  if [ "$got" != "$expected" ]; then
    echo "print_highest_rate on $example.txt: \"$got\", the CSV report: \"$expected\"" >&2
    exit 1
  fi
  if [ "$example" = "$shown" ] && ! grep -qF "\`$got\`" "$page"; then
    echo "$page does not say that print_highest_rate prints \`$got\` on $example.txt" >&2
    exit 1
  fi
  # print_alarms: the CSV report's alarm comments, each after the data rows
  # (those with pulses) before it.
  expected=$(awk -F';' 'NR > 1 && $3 != "" { rows++ }
    $6 ~ /alarm fired/ { sub(/\r$/, "", $6); printf "%s after row %d\n", $6, rows }' "$example.csv")
  got=$("$program" alarms < "$example.txt")
  if [ "$got" != "$expected" ]; then
    echo "print_alarms on $example.txt: \"$got\", the CSV report: \"$expected\"" >&2
    exit 1
  fi
  if [ "$example" = "$shown" ]; then
    echo "$got" | while IFS= read -r line; do
      grep -qF "\`$line\`" "$page" || { echo "$page does not say that print_alarms prints \`$line\`" >&2; exit 1; }
    done
  fi
done
