# What the checks of klreport.exe under Wine share; sourced by them with
# their arguments WINE KLREPORT_EXE EXAMPLES_DIR. Each check counts itself
# (`check`) and says what failed (`fail`); `finish` tells the count, leaves
# no temporary file of the command unnoticed and gives the exit status.
wine=$1
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
examples=$(cd "$3" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 checks=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
check() { checks=$((checks + 1)); }
run() { "$wine" "$exe" "$@"; }

finish() {
  left=$(find . -name '.klreport-*' | head -n 3)
  check; [ -z "$left" ] || fail "temporary files left behind: $left"
  echo "$((checks - failures)) passed, $failures failed"
  [ $failures -eq 0 ]
}
