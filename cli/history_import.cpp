// Import: the files a batch would take, each merged into the store in one
// transaction, a line each on standard error and a total.
#include <unistd.h>

#include <map>

#include "cli/archive.h"
#include "cli/history_parts.h"
#include "cli/history_text.h"
#include "cli/progress.h"
#include "history/merge.h"
#include "history/timeline.h"

namespace klreport_cli {
namespace {

using namespace klreport_history;

// `files` is the sum of `imported`, `already`, `unread` and the files without a readout. The last
// are found in `failed`, which also counts imported files whose analysis ended in an error, so
// `failed` and `conflicting` may overlap with `imported`.
struct total_s {
  std::size_t files = 0, imported = 0, already = 0, failed = 0, conflicting = 0, unread = 0;
  counts_s counts;
};

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string result_text(const import_s& r) {
  if (r.already) return "imported before";
  if (r.result.code == KLREPORT_OK) return "complete";
  std::string text = r.result.salvaged != 0 ? "salvaged" : "error";
  if (r.result.line != 0) text += " at line " + std::to_string(r.result.line);
  return text + ": " + r.result.message;
}

std::string file_line(const std::string& file, const import_s& r) {
  // The order matters: a readout imported before is reported as such whatever its other fields
  // say, and the row counts are printed only for one that was really merged.
  if (r.already) return "klreport: " + file + ": imported before (" + short_hash(r.hash) + "); nothing new\n";
  if (r.empty) return "klreport: " + file + ": no readout in it, not imported; " + result_text(r) + "\n";
  return "klreport: " + file + ": " + plural(r.counts.rows_new, "new row", "new rows") + ", " +
         std::to_string(r.counts.rows_known) + " known, " + plural(r.counts.rows_conflicting, "conflict", "conflicts") +
         "; " + result_text(r) + "\n";
}

// Each conflict named: the key, this readout's measurement, and the other's.
std::string conflict_lines(const std::string& file, const import_s& r, store_i& store) {
  // Returns before asking the store for the readouts, which only naming the other side of a
  // conflict needs.
  if (r.conflicts.empty()) return "";
  std::map<std::int64_t, readout_info_s> others;
  for (const readout_info_s& info : store.readouts(r.device)) others[info.id] = info;
  std::string lines;
  // Ordinals count from 0 among rows of the same time. The first row goes without a number;
  // ordinal 1 is shown as "row 2 of that time".
  for (const conflict_s& c : r.conflicts) {
    const readout_info_s& other = others[c.readout];
    lines += "klreport: " + file + ": conflict at " + iso_time(c.time) +
             (c.ordinal != 0 ? " (row " + std::to_string(c.ordinal + 1) + " of that time)" : "") + ": readout " +
             short_hash(other.hash) + " (" + other.file + ") has " + std::to_string(c.pulses) + " pulses in " +
             std::to_string(c.interval) + " s\n";
  }
  // The list may hold fewer conflicts than were counted: with 25 counted and 20 listed, the last
  // line says "5 more conflicts".
  if (r.conflict_count > static_cast<std::int64_t>(r.conflicts.size())) {
    lines +=
        "klreport: " + file + ": and " + std::to_string(r.conflict_count - r.conflicts.size()) + " more conflicts\n";
  }
  return lines;
}

// Puts a file's result into the total. Files imported before and files without a readout return
// early, so they add no rows.
void add(total_s* t, const import_s& r) {
  if (r.already) {
    ++t->already;
    return;
  }
  if (r.empty) {
    ++t->failed;
    return;
  }
  ++t->imported;
  t->counts.rows_new += r.counts.rows_new;
  t->counts.rows_known += r.counts.rows_known;
  t->counts.rows_conflicting += r.counts.rows_conflicting;
  if (r.result.code != KLREPORT_OK) ++t->failed;
  // Counts the file once, however many of its rows or events conflict.
  if (r.counts.rows_conflicting + r.counts.events_conflicting > 0) ++t->conflicting;
}

std::string total_line(const total_s& t) {
  std::string line = "klreport: " + plural(static_cast<std::int64_t>(t.files), "file", "files") + ": " +
                     std::to_string(t.imported) + " imported, " + std::to_string(t.already) + " imported before, " +
                     plural(t.counts.rows_new, "new row", "new rows") + ", " + std::to_string(t.counts.rows_known) +
                     " known, " + plural(t.counts.rows_conflicting, "conflict", "conflicts");
  if (t.failed != 0) line += ", " + std::to_string(t.failed) + " ended in an error";
  if (t.unread != 0) line += ", " + std::to_string(t.unread) + " not read";
  return line + "\n";
}

}  // namespace

// Takes the files one after another. A file that cannot be read, or on which the database fails,
// is reported and counted as unread, and the loop goes on with the next.
int import_files(const options_s& options, store_i& store) {
  const archive_s archive = collect_archive(options);
  total_s total;
  // Problems met while collecting count as files too, so the total covers them, and as unread they
  // make the exit status 2.
  total.files = archive.jobs.size() + archive.problems.size();
  total.unread = archive.problems.size();
  progress_s progress(isatty(STDERR_FILENO) != 0, archive.jobs.size());
  for (const std::string& p : archive.problems) progress.print(p);
  bool database_failed = false;
  for (const job_s& job : archive.jobs) {
    std::string bytes, error;
    if (!read_whole(job.input, &bytes, &error)) {
      progress.print("klreport: " + error + "\n");
      ++total.unread;
    } else {
      try {
        const import_s r = import_transcript(store, bytes, job.input, options.salvage);
        progress.print(file_line(job.input, r) + conflict_lines(job.input, r, store));
        add(&total, r);
      } catch (const store_error& e) {
        progress.print("klreport: " + job.input + ": " + e.message + "\n");
        database_failed = true;
        ++total.unread;
      }
    }
    progress.step();
  }
  progress.clear();
  write_stderr(total_line(total));
  // A file not read outweighs failed or conflicting readouts: with both kinds in a run the status
  // is 2, not 1.
  if (total.unread != 0 || database_failed) return kHistoryError;
  return total.failed + total.conflicting != 0 ? kHistoryFailed : kHistoryOk;
}

}  // namespace klreport_cli
