#!/usr/bin/env bash
# The history benchmark: an archive of DEVICES detectors (default 4) read out
# weekly for WEEKS weeks (default 52) without clearing their memory, so that
# successive readouts overlap (bench/history_archive.cpp), imported into each
# store and timed against that store's own bulk floor on the same rows in the
# same run:
#
#   - SQLite: klreport --db=FILE; the floor is the sqlite3 shell's .import of
#     every row of every readout into a WITHOUT ROWID table keyed (device,
#     time, ordinal, readout), and, beside it, of the unique rows keyed
#     (device, time, ordinal);
#   - PostgreSQL (a server of its own in the work directory, Unix socket
#     only): klreport --db=postgresql://...; the floor psql's \copy of the
#     same rows into the same tables.
#
# Then a re-import of every readout (all known) and a device-year timeline
# (--timeline --from --to, -o /dev/null) on each store. Best of three runs
# each; the work directory below $TMPDIR (default /tmp) is removed at the end.
#
#   bench/history.sh [DEVICES [WEEKS]]
set -euo pipefail
cd "$(dirname "$0")/.."

devices=${1:-4}
weeks=${2:-52}
build=${KLREPORT_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLREPORT_BUILD_TESTS=OFF -DKLREPORT_BUILD_BENCH=ON \
  >/dev/null
cmake --build "$build" --target klreport_cli klreport_history_archive >/dev/null
klreport=$PWD/$build/klreport

work=$(mktemp -d "${TMPDIR:-/tmp}/klreport-history-bench.XXXXXX")
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
as=()
[ "$(id -u)" -eq 0 ] && as=(runuser -u nobody --)
stop_server() {
  if [ -n "$pg_bin" ] && [ -f "$work/pg/postmaster.pid" ]; then
    "${as[@]}" "$pg_bin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT

mkdir -p "$work/archive"
"$build/bench/klreport_history_archive" "$work/archive" "$devices" "$weeks"
files=$(ls "$work/archive"/*.txt | wc -l)
all_rows=$(wc -l <"$work/archive/rows.csv")
sort -t, -k1,1 -k2,2n -u "$work/archive/rows.csv" | awk -F, '!seen[$1","$2]++' | cut -d, -f1,2,3,5,6,7 \
  >"$work/unique.csv"
unique_rows=$(wc -l <"$work/unique.csv")
cut -d, -f1-7 "$work/archive/rows.csv" >"$work/all.csv"

# Best of three runs of "$@", in seconds; `before` runs ahead of each.
best() {
  local best_time="" t start
  for _ in 1 2 3; do
    eval "$before"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc)" -eq 1 ]; then best_time=$t; fi
  done
  printf '%.3f' "$best_time"
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

all_table="CREATE TABLE r (device TEXT, time BIGINT, ordinal INTEGER, readout INTEGER, interval_s BIGINT,
  pulses BIGINT, usv_h REAL, PRIMARY KEY (device, time, ordinal, readout))"
unique_table="CREATE TABLE u (device TEXT, time BIGINT, ordinal INTEGER, interval_s BIGINT, pulses BIGINT,
  usv_h REAL, PRIMARY KEY (device, time, ordinal))"
year_from=2026-01-01
year_to=2027-01-01

echo "klreport history benchmark: $devices devices, $weeks weekly readouts each: $files transcripts,"
echo "  $all_rows rows in them, $unique_rows unique; $(nproc) cores, $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# SQLite.
before="rm -f $work/h.db $work/h.db-wal $work/h.db-shm"
sqlite_import=$(best "$klreport" --db="$work/h.db" "$work/archive")
"$klreport" --db="$work/h.db" "$work/archive" >/dev/null 2>&1 || true
before=":"
sqlite_again=$(best "$klreport" --db="$work/h.db" "$work/archive")
sqlite_year=$(best "$klreport" --db="$work/h.db" --timeline --serial=100000 --from=$year_from --to=$year_to -o /dev/null)
sqlite3 "$work/h.db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
sqlite_size=$(du -k "$work/h.db" | cut -f1)
before="rm -f $work/f.db"
sqlite_floor=$(best sqlite3 "$work/f.db" "$all_table WITHOUT ROWID;" ".mode csv" ".import $work/all.csv r")
sqlite_unique=$(best sqlite3 "$work/f.db" "$unique_table WITHOUT ROWID;" ".mode csv" ".import $work/unique.csv u")
echo
echo "SQLite $(sqlite3 --version | cut -d' ' -f1):"
echo "  import            ${sqlite_import} s   floor .import of every row ${sqlite_floor} s: $(ratio "$sqlite_import" "$sqlite_floor")x (goal 3x);" \
  "of the unique rows ${sqlite_unique} s"
echo "  re-import         ${sqlite_again} s   $(ratio "$sqlite_again" "$sqlite_floor")x the floor (goal 0.3x)"
echo "  device-year       ${sqlite_year} s   (goal 1 s)"
echo "  file              $((sqlite_size / 1024)) MB, $((sqlite_size * 1024 / unique_rows)) bytes a unique row with the transcripts"

# PostgreSQL.
if [ -z "$pg_bin" ]; then
  echo "PostgreSQL: no server installed (apt-get install postgresql); skipped"
  exit 0
fi
mkdir -p "$work/pg" "$work/sock"
[ ${#as[@]} -gt 0 ] && chown nobody "$work" "$work/pg" "$work/sock"
chmod 755 "$work"
"${as[@]}" "$pg_bin/initdb" -D "$work/pg" -U klreport -A trust -E UTF8 >/dev/null
"${as[@]}" "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
  -o "-k $work/sock -c listen_addresses='' -c fsync=off -c synchronous_commit=off" start >/dev/null
psql=("$pg_bin/psql" -q -h "$work/sock" -U klreport -v ON_ERROR_STOP=1)
url="postgresql:///history?host=$work/sock&user=klreport"
before="${psql[*]} -d postgres -c 'SET client_min_messages TO WARNING' -c 'DROP DATABASE IF EXISTS history' -c 'CREATE DATABASE history'"
pg_import=$(best "$klreport" --db="$url" "$work/archive")
"$klreport" --db="$url" "$work/archive" >/dev/null 2>&1 || true
before=":"
pg_again=$(best "$klreport" --db="$url" "$work/archive")
pg_year=$(best "$klreport" --db="$url" --timeline --serial=100000 --from=$year_from --to=$year_to -o /dev/null)
pg_size=$("${psql[@]}" -d history -At -c "SELECT pg_database_size('history') / 1024")
before="${psql[*]} -d postgres -c 'SET client_min_messages TO WARNING' -c 'DROP DATABASE IF EXISTS floor' -c 'CREATE DATABASE floor' && ${psql[*]} -d floor -c \"$all_table\" -c \"$unique_table\""
pg_floor=$(best "${psql[@]}" -d floor -c "\\copy r FROM '$work/all.csv' WITH (FORMAT csv)")
pg_unique=$(best "${psql[@]}" -d floor -c "\\copy u FROM '$work/unique.csv' WITH (FORMAT csv)")
echo
echo "PostgreSQL $("$pg_bin/postgres" --version | awk '{print $3}') (fsync and synchronous_commit off for both):"
echo "  import            ${pg_import} s   floor \\copy of every row ${pg_floor} s: $(ratio "$pg_import" "$pg_floor")x (goal 3x);" \
  "of the unique rows ${pg_unique} s"
echo "  re-import         ${pg_again} s   $(ratio "$pg_again" "$pg_floor")x the floor (goal 0.3x)"
echo "  device-year       ${pg_year} s   (goal 1 s)"
echo "  database          $((pg_size / 1024)) MB, $((pg_size * 1024 / unique_rows)) bytes a unique row with the transcripts"
