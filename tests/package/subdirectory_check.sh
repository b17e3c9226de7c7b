#!/bin/sh
# What a parent project gets from add_subdirectory(klreport), read from its
# build in WORK after it was configured and built:
# - its cache holds no Python (FindPython's entries) and, of klreport's own
#   entries, only the options of OPTIONS (cmake/options.cmake) and those of
#   the parent's own command line, PARENT_ENTRY...;
# - its `all` builds klreport's library and the parent's own files, OWN...,
#   and nothing else (no command, test, tool or Python library): checked with
#   Ninja, whose build graph can be queried.
#   subdirectory_check.sh WORK OPTIONS NINJA "OWN..." PARENT_ENTRY...
set -eu
work=$1 options=$2 ninja=$3 own=$4
shift 4
cache=$work/CMakeCache.txt
failed=0
fail() {
  echo "subdirectory_check.sh: $*" >&2
  failed=1
}

python=$(grep -E '^_?Python3?_' "$cache" || true)
[ -z "$python" ] || fail "the parent's configure looked for Python:
$python"

allowed=$(sed -n 's/^option(\(KLREPORT_[A-Z_]*\) .*/\1/p' "$options")
for entry in "$@"; do allowed="$allowed
$entry"; done
for name in $(sed -n 's/^\(KLREPORT_[A-Za-z0-9_]*\):.*/\1/p' "$cache"); do
  echo "$allowed" | grep -qx "$name" || fail "klreport added $name to the parent's cache"
done

# The files `all` builds: the outputs of real build steps reached from it
# through phony targets only.
built=""
walk() {
  query=$("$ninja" -C "$work" -t query "$1")
  if echo "$query" | grep -q '^  input: phony$'; then
    for input in $(echo "$query" | sed -n '/^  input: phony$/,/^  outputs:$/{/^    /s/^ *//p}'); do walk "$input"; done
  else
    built="$built $1"
  fi
}
if [ -f "$work/build.ninja" ]; then
  walk all
  for file in $built; do
    case " $own " in *" $file "*) continue ;; esac
    case $file in klreport/libklreport.a | klreport/libklreport.so*) continue ;; esac
    fail "the parent's all builds $file"
  done
  case $built in *klreport/libklreport.*) ;; *) fail "the parent's all does not build the library: $built" ;; esac
else
  echo "subdirectory_check.sh: not a Ninja build; what \`all\` builds is not checked"
fi
exit $failed
