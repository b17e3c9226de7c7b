/*
 * Decodes a transcript and folds its rows and events into what the store already holds for the
 * same device, inside one transaction. import_transcript decodes once and hands the readout to
 * import_once, which skips a known hash or adds the readout and runs merger_s over it. The merger
 * inserts keys that are absent and reconciles those that are present; order keys, not the time of
 * import, decide whose values stay. forget_readout clears the device and replays the remaining
 * readouts through the same merge_readout, so both ways in follow one set of rules.
 */
#include "history/merge.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace klreport_history {
namespace {

// Attempts in total, the first included: the error of the eighth reaches the caller even if it
// could be retried.
constexpr int kAttempts = 8;
constexpr std::size_t kNamedConflicts = 10;

// rows() walks the stored rows forward only, so the store must return them in this same order.
bool key_less(const row_s& a, const row_s& b) { return a.time != b.time ? a.time < b.time : a.ordinal < b.ordinal; }
bool key_equal(const row_s& a, const row_s& b) { return a.time == b.time && a.ordinal == b.ordinal; }
// The rate is left out on purpose: another rate alone is no conflict, and known_row treats it
// apart.
bool same_measurement(const row_s& a, const row_s& b) { return a.interval == b.interval && a.pulses == b.pulses; }

// Ordinals are counted per time and kind, so the kind belongs to the key: two kinds at one time
// may both have ordinal 0.
bool event_less(const event_s& a, const event_s& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.ordinal < b.ordinal;
}
bool event_key_equal(const event_s& a, const event_s& b) {
  return a.time == b.time && a.kind == b.kind && a.ordinal == b.ordinal;
}

conflict_s row_side(const row_s& row, std::int64_t readout) {
  conflict_s c;
  c.time = row.time;
  c.ordinal = row.ordinal;
  c.readout = readout;
  c.interval = row.interval;
  c.pulses = row.pulses;
  c.rate = row.rate;
  return c;
}

// The event's value travels in the pulses field, cast to unsigned; interval and rate stay as
// conflict_s starts them.
conflict_s event_side(const event_s& event, std::int64_t readout) {
  conflict_s c;
  c.time = event.time;
  c.kind = static_cast<std::int32_t>(event.kind);
  c.ordinal = event.ordinal;
  c.readout = readout;
  c.pulses = static_cast<std::uint64_t>(event.value);
  return c;
}

// The merge of one readout into its device's rows and events, inside the
// readout's transaction.
class merger_s {
 public:
  // The readout and the store are kept by reference and must outlive the merger. Seeding the order
  // key here spares order() a query for the readout being merged.
  merger_s(store_i& store, const readout_s& readout, std::int64_t id, std::string order, import_s* out)
      : store_(store), readout_(readout), device_(readout.device), id_(id), out_(out) {
    orders_[id] = std::move(order);
  }

  // Walks the readout's sorted rows and the stored rows of the same span side by side. With
  // (100,0) and (200,0) stored and (100,0), (150,0), (200,0) coming in, the first and third go to
  // known_row and the second to `fresh`.
  void rows() {
    std::vector<row_s> mine = readout_.rows;
    if (mine.empty()) return;
    std::sort(mine.begin(), mine.end(), key_less);
    std::vector<stored_row_s> stored;
    store_.rows_in(device_, mine.front().time, mine.back().time, &stored);
    std::vector<stored_row_s> fresh;
    std::vector<std::size_t> latest_runs, first_runs;  // indices into `stored`
    std::size_t j = 0;
    for (const row_s& r : mine) {
      while (j < stored.size() && key_less(stored[j].row, r)) ++j;
      if (j < stored.size() && key_equal(stored[j].row, r)) {
        // Plain changes are only noted by index, so that neighbours can share a statement below; a
        // full change is already written by then and goes into neither list.
        const change_E change = known_row(&stored[j], r);
        if (change == change_E::latest || change == change_E::both) latest_runs.push_back(j);
        if (change == change_E::first || change == change_E::both) first_runs.push_back(j);
        continue;
      }
      fresh.push_back({r, id_, id_, false});
    }
    set_runs(stored, latest_runs, &store_i::set_latest);
    set_runs(stored, first_runs, &store_i::set_first);
    std::vector<stored_row_s> taken;
    // Keys found occupied at the insert come back in `taken`: with 5 fresh and 2 taken, rows_new
    // grows by 3 and the two are reconciled below.
    store_.insert_rows(device_, fresh, &taken);
    out_->counts.rows_new += static_cast<std::int64_t>(fresh.size() - taken.size());
    for (std::size_t t = 0; t < taken.size(); ++t) {
      // The search must hit: `taken` is drawn from `fresh`, and `fresh` from `mine`.
      const row_s& r = *std::lower_bound(mine.begin(), mine.end(), taken[t].row, key_less);
      const change_E change = known_row(&taken[t], r);
      if (change != change_E::none) store_.update_row(device_, taken[t]);
    }
  }

  // The same walk as rows(), except that known_event writes each change itself, so no runs are
  // gathered.
  void events() {
    std::vector<event_s> mine = readout_.events;
    if (mine.empty()) return;
    std::sort(mine.begin(), mine.end(), event_less);
    std::vector<stored_event_s> stored;
    store_.events_in(device_, mine.front().time, mine.back().time, &stored);
    std::vector<stored_event_s> fresh;
    std::size_t j = 0;
    for (const event_s& e : mine) {
      while (j < stored.size() && event_less(stored[j].event, e)) ++j;
      if (j < stored.size() && event_key_equal(stored[j].event, e)) {
        known_event(&stored[j], e);
        continue;
      }
      fresh.push_back({e, id_, id_, false});
    }
    std::vector<stored_event_s> taken;
    store_.insert_events(device_, fresh, &taken);
    out_->counts.events_new += static_cast<std::int64_t>(fresh.size() - taken.size());
    for (stored_event_s& t : taken) {
      known_event(&t, *std::lower_bound(mine.begin(), mine.end(), t.event, event_less));
    }
  }

 private:
  // What a known row needs: nothing, a new latest readout, a new first
  // readout, both, or a full update (done here).
  enum class change_E { none, latest, first, both, full };

  // Asks the store once per readout. Callers compare two returned references at once, which works
  // because unordered_map keeps references to its elements valid while it grows.
  const std::string& order(std::int64_t readout) {
    auto found = orders_.find(readout);
    if (found == orders_.end()) found = orders_.emplace(readout, store_.order_of(readout)).first;
    return found->second;
  }

  // Reconciles a stored row with this readout's row of the same key, and returns what the caller
  // still has to write.
  change_E known_row(stored_row_s* s, const row_s& r) {
    const bool later = order(id_) > order(s->latest_readout);
    const bool earlier = order(id_) < order(s->first_readout);
    // Set ahead of the branches, so that the update_row calls in them carry it too.
    if (earlier) s->first_readout = id_;
    if (!same_measurement(s->row, r)) {
      ++out_->counts.rows_conflicting;
      // Both sides are recorded before take() overwrites the stored values, which would otherwise
      // be lost.
      name_conflict(row_side(s->row, s->latest_readout));
      store_.add_conflict(device_, row_side(s->row, s->latest_readout));
      store_.add_conflict(device_, row_side(r, id_));
      // Nothing in the merger resets this: a later readout that agrees leaves the row marked.
      s->conflict = true;
      if (later) take(s, r);
      store_.update_row(device_, *s);
      return change_E::full;
    }
    ++out_->counts.rows_known;
    if (s->row.rate != r.rate) {
      // A recalibrated readout: the same pulses, another dose rate. The row
      // shows the latest readout's; the other is kept beside it.
      if (later) {
        // The displaced rate is filed under the readout that gave it, so this must precede take(),
        // which replaces both.
        store_.add_rate(device_, s->row, s->latest_readout);
        take(s, r);
        store_.update_row(device_, *s);
        return change_E::full;
      }
      store_.add_rate(device_, r, id_);
    }
    if (later) s->latest_readout = id_;
    if (later && earlier) return change_E::both;
    return later ? change_E::latest : earlier ? change_E::first : change_E::none;
  }

  void take(stored_row_s* s, const row_s& r) {
    s->row.interval = r.interval;
    s->row.pulses = r.pulses;
    s->row.rate = r.rate;
    s->latest_readout = id_;
  }

  // Writes at most once, and not at all when the value agrees and the readout ranks between the
  // first and the latest. Event conflicts are counted and stored but do not enter the named list
  // of import_s.
  void known_event(stored_event_s* s, const event_s& e) {
    const bool later = order(id_) > order(s->latest_readout);
    const bool earlier = order(id_) < order(s->first_readout);
    bool changed = later || earlier;
    if (earlier) s->first_readout = id_;
    if (s->event.value != e.value) {
      ++out_->counts.events_conflicting;
      store_.add_conflict(device_, event_side(s->event, s->latest_readout));
      store_.add_conflict(device_, event_side(e, id_));
      s->conflict = true;
      changed = true;
      if (later) s->event.value = e.value;
    } else {
      ++out_->counts.events_known;
    }
    if (later) s->latest_readout = id_;
    if (changed) store_.update_event(device_, *s);
  }

  // With 12 conflicting rows the list holds 10 and conflict_count says 12.
  void name_conflict(const conflict_s& other) {
    ++out_->conflict_count;
    if (out_->conflicts.size() < kNamedConflicts) out_->conflicts.push_back(other);
  }

  // Runs of neighbouring stored rows, each set in one statement.
  using setter_t = void (store_i::*)(const std::string&, const row_s&, const row_s&, std::int64_t);
  // `at` must be ascending. Indices 3, 4, 5, 9 give one call spanning stored rows 3 to 5 and one
  // for row 9 alone; a gap ends the run because the row in it must not be touched.
  void set_runs(const std::vector<stored_row_s>& stored, const std::vector<std::size_t>& at, setter_t set) {
    for (std::size_t i = 0; i < at.size();) {
      std::size_t k = i;
      while (k + 1 < at.size() && at[k + 1] == at[k] + 1) ++k;
      (store_.*set)(device_, stored[at[i]].row, stored[at[k]].row, id_);
      i = k + 1;
    }
  }

  store_i& store_;
  const readout_s& readout_;
  const std::string& device_;
  std::int64_t id_;
  import_s* out_;
  std::unordered_map<std::int64_t, std::string> orders_;
};

// Scans all rows because they stand in transcript order. The test for i == 0 keeps the initial 0
// from passing as a minimum; without rows both ends stay 0.
void span_of(const readout_s& r, std::int64_t* first, std::int64_t* last) {
  *first = *last = 0;
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (i == 0 || r.rows[i].time < *first) *first = r.rows[i].time;
    if (i == 0 || r.rows[i].time > *last) *last = r.rows[i].time;
  }
}

// Both callers have a transaction open and the readout recorded under `id`. finish_readout comes
// last, since it stores the counts the two merges add up.
void merge_readout(store_i& store, const readout_s& readout, std::int64_t id, const std::string& order, import_s* out) {
  merger_s merger(store, readout, id, order, out);
  merger.rows();
  merger.events();
  std::int64_t first = 0, last = 0;
  span_of(readout, &first, &last);
  store.finish_readout(id, out->counts, first, last);
}

// The lookup is part of the transaction; id 0 means the hash is unknown. Any exception, one from
// commit included, rolls back and passes on.
void import_once(store_i& store, const readout_s& readout, const std::string& transcript, const std::string& file,
                 import_s* out) {
  store.begin();
  try {
    out->readout = store.find_readout(readout.hash);
    out->already = out->readout != 0;
    if (!out->already) {
      const std::string order = order_key(readout);
      out->readout = store.add_readout(readout, order, file, transcript);
      merge_readout(store, readout, out->readout, order, out);
    }
    store.commit();
  } catch (...) {
    store.rollback();
    throw;
  }
}

}  // namespace

import_s import_transcript(store_i& store, const std::string& transcript, const std::string& file, bool salvage) {
  readout_s readout;
  read_readout(transcript.data(), transcript.size(), salvage, &readout);
  // Loose rows count as content, so a log without a single timestamp is still stored.
  if (readout.serial.empty() && readout.rows.empty() && readout.loose_rows.empty()) {
    import_s out;
    out.hash = readout.hash;
    out.result = readout.result;
    out.empty = true;
    return out;
  }
  for (int attempt = 1;; ++attempt) {
    // A fresh result for each attempt, or the counts of a rolled back one would be added again.
    import_s out;
    out.hash = readout.hash;
    out.device = readout.device;
    out.result = readout.result;
    try {
      import_once(store, readout, transcript, file, &out);
      return out;
    } catch (const store_error& e) {
      if (!e.retry || attempt == kAttempts) throw;
    }
  }
}

bool forget_readout(store_i& store, const std::string& hash) {
  for (int attempt = 1;; ++attempt) {
    store.begin();
    try {
      const std::int64_t id = store.find_readout(hash);
      if (id == 0) {
        store.commit();
        return false;
      }
      std::string device;
      std::vector<readout_info_s> all;
      // The device is not known yet, so the listing is asked for without a name and searched by
      // id.
      for (const readout_info_s& info : store.readouts("")) {
        if (info.id == id) device = info.device;
      }
      // Listed before the delete, so the forgotten readout is still in it and the loop has to skip
      // it.
      all = store.readouts(device);
      // A merged row holds only the winning values, from which one readout's share cannot be
      // subtracted; hence the rebuild from transcripts.
      store.clear_device(device);
      store.delete_readout(id);
      // The others merged again in the order they came in, so that their
      // counts read as if the forgotten one had never been imported.
      for (const readout_info_s& info : all) {
        if (info.id == id) continue;
        const std::string transcript = store.transcript(info.id);
        readout_s readout;
        // Decoded with the salvage setting recorded for it, to repeat the decoding of the import.
        read_readout(transcript.data(), transcript.size(), info.salvaged != 0, &readout);
        import_s ignored;
        merge_readout(store, readout, info.id, info.order, &ignored);
      }
      store.commit();
      return true;
    } catch (const store_error& e) {
      // The transaction must be closed before another attempt, which opens its own.
      store.rollback();
      if (!e.retry || attempt == kAttempts) throw;
    } catch (...) {
      store.rollback();
      throw;
    }
  }
}

}  // namespace klreport_history
