/*
 * Keeps the history in SQL tables through a connection_i, with the same statements for SQLite and
 * PostgreSQL. Opening a store creates the tables or checks their version. A readout then goes in
 * by add_readout, which gives it an id and its device a row; the merged rows and events are read,
 * inserted and updated by device and time, and finish_readout records the counts. Inserts leave an
 * existing key as it is and hand back the stored record, so that the caller can merge with it.
 * Device names are turned into ids through a cache that rollback empties.
 */
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>

#include "history/schema.h"
#include "history/sql.h"

namespace klreport_history {
namespace {

// Rows and events inserted per statement: few round trips to a server, and
// well inside SQLite's limit of bound parameters.
constexpr std::size_t kBatch = 400;

// row_at reads these columns by position, insert_rows binds them in this order and insert_rows_sql
// writes one placeholder for each, so a change here has to be made in all three. device is not
// among them: the insert puts it in front, and the queries have it in their WHERE.
const char* const kRowColumns =
    "time, ordinal, interval_s, pulses, has_rate, usv_h, cds, first_readout, latest_readout, conflict";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, because an empty text is found at every position and
// the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// UTC in a form of fixed width, 20 characters for a four-digit year, so that comparing two such
// texts also compares their times.
std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Fills three parameters in a row, `at` to at + 2, for has_rate, usv_h and cds; callers go on at
// at + 3. Without a rate usv_h becomes NULL, so the -1 that stands for "none" in rate_s does not
// get into the column.
void bind_rate(statement_i& s, int at, const rate_s& rate) {
  // The braces pick the integer overload of bind: a bool or a 32-bit integer converts equally well
  // to int64 and to double, and the call would be ambiguous. They also refuse a narrowing
  // conversion.
  s.bind(at, std::int64_t{rate.has_rate});
  if (rate.has_rate) {
    s.bind(at + 1, static_cast<double>(rate.usv_h));
  } else {
    s.bind_null(at + 1);
  }
  s.bind(at + 2, std::int64_t{rate.cds});
}

// The counterpart of bind_rate, reading has_rate, usv_h and cds from three columns in a row. A
// missing rate gets back the -1.0f that rate_s starts with. A float survives the way through
// double unchanged.
rate_s rate_at(statement_i& s, int column) {
  rate_s r;
  r.has_rate = s.integer(column) != 0;
  r.usv_h = r.has_rate && !s.null(column + 1) ? static_cast<float>(s.real(column + 1)) : -1.0f;
  r.cds = static_cast<std::uint8_t>(s.integer(column + 2));
  return r;
}

// Reads a stored row from columns in the order of kRowColumns.
stored_row_s row_at(statement_i& s) {
  stored_row_s r;
  r.row.time = s.integer(0);
  r.row.ordinal = static_cast<std::int32_t>(s.integer(1));
  r.row.interval = static_cast<std::uint32_t>(s.integer(2));
  // Pulses are unsigned in memory but the column is a signed BIGINT. Writers cast to int64 and
  // this cast reverses it, so a count above 2^63 - 1 is negative in the table and sums or
  // comparisons in SQL would misread it.
  r.row.pulses = static_cast<std::uint64_t>(s.integer(3));
  r.row.rate = rate_at(s, 4);
  r.first_readout = s.integer(7);
  r.latest_readout = s.integer(8);
  r.conflict = s.integer(9) != 0;
  return r;
}

// Expects time, kind, ordinal, value, first_readout, latest_readout and conflict, in that order.
// The queries in events_in and insert_events both select them so.
stored_event_s event_at(statement_i& s) {
  stored_event_s e;
  e.event.time = s.integer(0);
  e.event.kind = static_cast<event_E>(s.integer(1));
  e.event.ordinal = static_cast<std::int32_t>(s.integer(2));
  e.event.value = s.integer(3);
  e.first_readout = s.integer(4);
  e.latest_readout = s.integer(5);
  e.conflict = s.integer(6) != 0;
  return e;
}

// A statement run to its end and reset, whatever happens in between.
class run_s {
 public:
  // Prepared statements are shared by their text, so two run_s on the same text must not be alive
  // together: the second would rebind the statement that the first is still reading.
  explicit run_s(statement_i& s) : s_(s) {}
  // Runs when a step throws as well, so the next user of the kept statement finds it ready for
  // binding. As a destructor must not let an exception out, reset() has to keep its failures to
  // itself.
  ~run_s() { s_.reset(); }
  statement_i* operator->() { return &s_; }
  statement_i& operator*() { return s_; }

 private:
  statement_i& s_;
};

// The SQL side of store_i. It does not open transactions by itself except to lay out the schema,
// so a caller that wants several calls to succeed or fail together puts them between begin() and
// commit().
class sql_store_s : public store_i {
 public:
  // Throws when the schema cannot be laid out or has another version, so an existing object has
  // the tables its statements expect.
  explicit sql_store_s(std::unique_ptr<connection_i> c) : c_(std::move(c)) { lay_out(); }

  void begin() override { c_->begin(); }
  void commit() override { c_->execute("COMMIT"); }
  // May be called when it is unknown whether BEGIN succeeded: a store_error from ROLLBACK is
  // swallowed, so the failure that led here remains the one reported.
  void rollback() override {
    devices_.clear();  // ids given in the transaction are gone
    try {
      c_->execute("ROLLBACK");
    } catch (const store_error&) {
      // No transaction was open: the failure came before or with BEGIN.
    }
  }

  // Returns 0 for a hash not in the store; that cannot be mistaken for a readout, as the identity
  // keys count from 1.
  std::int64_t find_readout(const std::string& hash) override {
    run_s s(c_->prepare("SELECT id FROM readouts WHERE hash = ?"));
    s->bind(1, hash);
    return s->step() ? s->integer(0) : 0;
  }

  // Stores the readout with its transcript, then what belongs to it alone. The log's merged rows
  // and events are not written here but by insert_rows and insert_events, which need the id this
  // returns.
  std::int64_t add_readout(const readout_s& r, const std::string& order, const std::string& file,
                           const std::string& transcript) override {
    // Creates the device if it is new, since the readouts row refers to its id.
    const std::int64_t device = device_id(r.device, true, r.serial, r.serial_valid);
    std::int64_t id = 0;
    {
      // The counts, first_time and last_time are left out and stay at their default of 0 until
      // finish_readout fills them. RETURNING hands back the new id without a second query.
      run_s s(c_->prepare(
          "INSERT INTO readouts (hash, device, file, imported, firmware, dump_at, order_key, log_rows, code, stop, "
          "line, message, salvaged, salvaged_rows, loose_rows, anomalies, transcript) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
      s->bind(1, r.hash);
      s->bind(2, device);
      s->bind(3, file);
      s->bind(4, now_text());
      s->bind(5, r.firmware);
      s->bind(6, r.dump_at);
      s->bind(7, order);
      // Counts the rows on both sides of the first timestamp; parameter 15 gives the part before
      // it.
      s->bind(8, static_cast<std::int64_t>(r.rows.size() + r.loose_rows.size()));
      s->bind(9, std::int64_t{r.result.code});
      s->bind(10, std::int64_t{r.result.stop});
      s->bind(11, std::int64_t{r.result.line});
      s->bind(12, std::string(r.result.message));
      s->bind(13, std::int64_t{r.result.salvaged});
      s->bind(14, std::int64_t{r.result.salvaged_rows});
      s->bind(15, static_cast<std::int64_t>(r.loose_rows.size()));
      s->bind(16, static_cast<std::int64_t>(r.anomalies.size()));
      s->bind_blob(17, transcript);
      if (!s->step()) throw store_error{"the readout was not stored", false};
      id = s->integer(0);
    }
    // Comes after the insert because these tables are keyed by the new id, and outside its scope
    // so that the insert has been reset.
    add_own(id, r);
    return id;
  }

  // The closing step for a readout that add_readout stored: the counts are known only after the
  // merge. first and last go into the columns that the index readouts_span covers.
  void finish_readout(std::int64_t id, const counts_s& n, std::int64_t first, std::int64_t last) override {
    run_s s(c_->prepare(
        "UPDATE readouts SET rows_new = ?, rows_known = ?, rows_conflicting = ?, events_new = ?, events_known = ?, "
        "events_conflicting = ?, first_time = ?, last_time = ? WHERE id = ?"));
    // In the order of the placeholders, with the id last for the WHERE. The loop below binds entry
    // i to parameter i + 1, so entry 8, the id, becomes parameter 9.
    const std::int64_t values[] = {n.rows_new,   n.rows_known,   n.rows_conflicting,
                                   n.events_new, n.events_known, n.events_conflicting,
                                   first,        last,           id};
    for (int i = 0; i < 9; ++i) s->bind(i + 1, values[i]);
    s->step();
  }

  // An unknown id gives an empty text, not an error.
  std::string order_of(std::int64_t readout) override {
    run_s s(c_->prepare("SELECT order_key FROM readouts WHERE id = ?"));
    s->bind(1, readout);
    return s->step() ? s->text(0) : std::string();
  }

  // Both ends of the span are included. The rows come sorted by time and ordinal, the order of
  // their key, and an unknown device gives an empty list.
  void rows_in(const std::string& device, std::int64_t from, std::int64_t to,
               std::vector<stored_row_s>* rows) override {
    rows->clear();
    const std::int64_t id = device_id(device);
    if (id == 0) return;
    run_s s(c_->prepare(std::string("SELECT ") + kRowColumns +
                        " FROM merged_rows WHERE device = ? AND time >= ? AND time <= ? ORDER BY time, ordinal"));
    s->bind(1, id);
    s->bind(2, from);
    s->bind(3, to);
    while (s->step()) rows->push_back(row_at(*s));
  }

  // Inserts the rows whose key is free and puts into `taken` the stored versions of those whose
  // key another readout already holds. The device must have its id by now, as add_readout sees to;
  // an unknown one would give the rows device 0.
  void insert_rows(const std::string& device, const std::vector<stored_row_s>& rows,
                   std::vector<stored_row_s>* taken) override {
    taken->clear();
    const std::int64_t id = device_id(device);
    for (std::size_t at = 0; at < rows.size(); at += kBatch) {
      // The last batch takes what is left: 1000 rows go in as 400, 400 and 200.
      const std::size_t n = std::min(kBatch, rows.size() - at);
      // The text depends on the number of rows alone, so full batches share one prepared statement
      // and a shorter last batch uses another.
      run_s s(c_->prepare(insert_rows_sql(n)));
      int p = 1;
      for (std::size_t i = at; i < at + n; ++i) {
        const stored_row_s& r = rows[i];
        s->bind(p++, id);
        s->bind(p++, r.row.time);
        s->bind(p++, std::int64_t{r.row.ordinal});
        s->bind(p++, std::int64_t{r.row.interval});
        s->bind(p++, static_cast<std::int64_t>(r.row.pulses));
        bind_rate(*s, p, r.row.rate);
        // bind_rate got p by value and used p, p + 1 and p + 2, so the step over them is made
        // here.
        p += 3;
        s->bind(p++, r.first_readout);
        s->bind(p++, r.latest_readout);
        s->bind(p++, std::int64_t{r.conflict});
      }
      // ON CONFLICT DO NOTHING returns no row for a key that was there before, so the rows that
      // come back count the real inserts. Stepping to the end also completes the statement.
      std::size_t inserted = 0;
      while (s->step()) ++inserted;
      // The lookup costs one query per row, so it is made only when the count shows that a key was
      // taken: 398 rows back from a batch of 400 mean two were.
      if (inserted != n) find_taken(id, rows, at, n, taken);
    }
  }

  // Overwrites the measurement, the rate and the merge's marks of one row; the key picks the row
  // and is not changed. A key that is not stored changes nothing and raises no error.
  void update_row(const std::string& device, const stored_row_s& r) override {
    run_s s(c_->prepare(
        "UPDATE merged_rows SET interval_s = ?, pulses = ?, has_rate = ?, usv_h = ?, cds = ?, first_readout = ?, "
        "latest_readout = ?, conflict = ? WHERE device = ? AND time = ? AND ordinal = ?"));
    s->bind(1, std::int64_t{r.row.interval});
    s->bind(2, static_cast<std::int64_t>(r.row.pulses));
    // Takes parameters 3, 4 and 5, which is why the next one bound is 6.
    bind_rate(*s, 3, r.row.rate);
    s->bind(6, r.first_readout);
    s->bind(7, r.latest_readout);
    s->bind(8, std::int64_t{r.conflict});
    s->bind(9, device_id(device));
    s->bind(10, r.row.time);
    s->bind(11, std::int64_t{r.row.ordinal});
    s->step();
  }

  // Only the time and ordinal of `from` and `to` matter, and both rows are included; set_range
  // does the work for this and for set_latest.
  void set_first(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) override {
    set_range("first_readout", device, from, to, readout);
  }
  void set_latest(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) override {
    set_range("latest_readout", device, from, to, readout);
  }

  // The same rules as rows_in: both ends count, and an unknown device yields nothing.
  void events_in(const std::string& device, std::int64_t from, std::int64_t to,
                 std::vector<stored_event_s>* events) override {
    events->clear();
    const std::int64_t id = device_id(device);
    if (id == 0) return;
    run_s s(
        c_->prepare("SELECT time, kind, ordinal, value, first_readout, latest_readout, conflict FROM events "
                    "WHERE device = ? AND time >= ? AND time <= ? ORDER BY time, kind, ordinal"));
    s->bind(1, id);
    s->bind(2, from);
    s->bind(3, to);
    while (s->step()) events->push_back(event_at(*s));
  }

  // Does for events what insert_rows does for rows, but one statement per event, so it knows at
  // once which key was taken and needs no comparison of readout ids.
  void insert_events(const std::string& device, const std::vector<stored_event_s>& events,
                     std::vector<stored_event_s>* taken) override {
    taken->clear();
    const std::int64_t id = device_id(device);
    for (const stored_event_s& e : events) {
      run_s s(c_->prepare(
          "INSERT INTO events (device, time, kind, ordinal, value, first_readout, latest_readout, conflict) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (device, time, kind, ordinal) DO NOTHING RETURNING time"));
      bind_event(*s, id, e);
      // A returned row means the event went in; otherwise the stored one is fetched below.
      if (s->step()) continue;
      // Ends the insert before the lookup starts. The destructor resets it once more, so reset()
      // has to bear being called twice.
      s->reset();
      run_s q(
          c_->prepare("SELECT time, kind, ordinal, value, first_readout, latest_readout, conflict FROM events "
                      "WHERE device = ? AND time = ? AND kind = ? AND ordinal = ?"));
      q->bind(1, id);
      q->bind(2, e.event.time);
      q->bind(3, static_cast<std::int64_t>(e.event.kind));
      q->bind(4, std::int64_t{e.event.ordinal});
      if (q->step()) taken->push_back(event_at(*q));
    }
  }

  // Changes value, readouts and conflict mark; time, kind and ordinal are the key and stay.
  void update_event(const std::string& device, const stored_event_s& e) override {
    run_s s(
        c_->prepare("UPDATE events SET value = ?, first_readout = ?, latest_readout = ?, conflict = ? "
                    "WHERE device = ? AND time = ? AND kind = ? AND ordinal = ?"));
    s->bind(1, e.event.value);
    s->bind(2, e.first_readout);
    s->bind(3, e.latest_readout);
    s->bind(4, std::int64_t{e.conflict});
    s->bind(5, device_id(device));
    s->bind(6, e.event.time);
    s->bind(7, static_cast<std::int64_t>(e.event.kind));
    s->bind(8, std::int64_t{e.event.ordinal});
    s->step();
  }

  // Holds one entry per key and readout. Adding the same one again leaves the first as it is, so a
  // repeat does no harm and is not reported.
  void add_conflict(const std::string& device, const conflict_s& c) override {
    run_s s(c_->prepare(
        "INSERT INTO conflicts (device, time, kind, ordinal, readout, interval_s, value, has_rate, usv_h) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (device, time, kind, ordinal, readout) DO NOTHING"));
    s->bind(1, device_id(device));
    s->bind(2, c.time);
    s->bind(3, std::int64_t{c.kind});
    s->bind(4, std::int64_t{c.ordinal});
    s->bind(5, c.readout);
    s->bind(6, std::int64_t{c.interval});
    // Goes into the column called value; conflicts() reads it back into pulses with the opposite
    // cast.
    s->bind(7, static_cast<std::int64_t>(c.pulses));
    s->bind(8, std::int64_t{c.rate.has_rate});
    // Written out instead of calling bind_rate, which would also bind a cds, and the conflicts
    // table has no such column.
    if (c.rate.has_rate) {
      s->bind(9, static_cast<double>(c.rate.usv_h));
    } else {
      s->bind_null(9);
    }
    s->step();
  }

  // The readout is part of the key, so several readouts can each keep their own rate for one row
  // of merged_rows.
  void add_rate(const std::string& device, const row_s& row, std::int64_t readout) override {
    run_s s(c_->prepare(
        "INSERT INTO rates (device, time, ordinal, readout, has_rate, usv_h, cds) VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (device, time, ordinal, readout) DO NOTHING"));
    s->bind(1, device_id(device));
    s->bind(2, row.time);
    s->bind(3, std::int64_t{row.ordinal});
    s->bind(4, readout);
    bind_rate(*s, 5, row.rate);
    s->step();
  }

  // The order of the selected columns is what info_at counts on.
  std::vector<readout_info_s> readouts(const std::string& device) override {
    std::vector<readout_info_s> all;
    run_s s(c_->prepare(
        "SELECT r.id, r.hash, d.device, d.serial, d.serial_valid, r.firmware, r.file, r.order_key, r.dump_at, "
        "r.first_time, r.last_time, r.code, r.stop, r.salvaged, r.salvaged_rows, r.log_rows, r.loose_rows, "
        "r.anomalies, r.line, r.message, r.rows_new, r.rows_known, r.rows_conflicting, r.events_new, "
        "r.events_known, r.events_conflicting FROM readouts r JOIN devices d ON d.id = r.device "
        "WHERE ? = '' OR d.device = ? ORDER BY r.id"));
    // Parameters go by position, so the device is bound for each of its two places in the WHERE.
    s->bind(1, device);
    s->bind(2, device);
    while (s->step()) all.push_back(info_at(*s));
    return all;
  }

  // The bytes went in by bind_blob and come out by text(), as statement_i has no separate call for
  // reading bytes. An unknown id gives an empty text.
  std::string transcript(std::int64_t readout) override {
    run_s s(c_->prepare("SELECT transcript FROM readouts WHERE id = ?"));
    s->bind(1, readout);
    return s->step() ? s->text(0) : std::string();
  }

  // Empties a device's merged history and zeroes the merge counts. The readouts stay with their
  // transcripts, first_time and last_time, and so do their loose rows, loose events and anomalies.
  void clear_device(const std::string& device) override {
    const std::int64_t id = device_id(device);
    // A table name cannot be a bound parameter, so it is joined into the text; the names come from
    // this fixed list. An unknown device has id 0, which matches no row.
    for (const char* table : {"merged_rows", "events", "conflicts", "rates"}) {
      run_s s(c_->prepare(std::string("DELETE FROM ") + table + " WHERE device = ?"));
      s->bind(1, id);
      s->step();
    }
    run_s s(c_->prepare(
        "UPDATE readouts SET rows_new = 0, rows_known = 0, rows_conflicting = 0, events_new = 0, events_known = 0, "
        "events_conflicting = 0 WHERE device = ?"));
    s->bind(1, id);
    s->step();
  }

  // Removes the readout and what is keyed by it alone. Entries in merged_rows, events, rates and
  // conflicts that name its id are left; clear_device takes those away for the whole device.
  void delete_readout(std::int64_t readout) override {
    for (const char* table : {"loose_rows", "loose_events", "anomalies"}) {
      run_s s(c_->prepare(std::string("DELETE FROM ") + table + " WHERE readout = ?"));
      s->bind(1, readout);
      s->step();
    }
    run_s s(c_->prepare("DELETE FROM readouts WHERE id = ?"));
    s->bind(1, readout);
    s->step();
  }

  std::vector<device_info_s> devices() override {
    std::vector<device_info_s> all;
    {
      // The list is read to its end and the statement reset before the queries per device begin.
      // min and max are NULL for a device without merged rows, and coalesce turns that into 0.
      run_s s(
          c_->prepare("SELECT d.device, d.serial, d.serial_valid, "
                      "(SELECT count(*) FROM readouts r WHERE r.device = d.id), "
                      "(SELECT count(*) FROM merged_rows m WHERE m.device = d.id), "
                      "(SELECT coalesce(min(time), 0) FROM merged_rows m WHERE m.device = d.id), "
                      "(SELECT coalesce(max(time), 0) FROM merged_rows m WHERE m.device = d.id), "
                      "(SELECT count(*) FROM merged_rows m WHERE m.device = d.id AND m.conflict <> 0), d.id "
                      "FROM devices d ORDER BY d.device"));
      while (s->step()) {
        device_info_s d;
        d.device = s->text(0);
        d.serial = s->text(1);
        d.serial_valid = s->integer(2) != 0;
        d.readouts = s->integer(3);
        d.rows = s->integer(4);
        d.first_time = s->integer(5);
        d.last_time = s->integer(6);
        d.conflicts = s->integer(7);
        all.push_back(d);
      }
    }
    for (device_info_s& d : all) {
      const std::int64_t id = device_id(d.device);
      {
        // Joins the distinct firmware texts with commas, so "A" and "B" become "A,B" with no comma
        // in front.
        run_s s(c_->prepare("SELECT DISTINCT firmware FROM readouts WHERE device = ? ORDER BY firmware"));
        s->bind(1, id);
        while (s->step()) d.firmwares += (d.firmwares.empty() ? "" : ",") + s->text(0);
      }
      // A row's time is its end, so time - interval_s is its start, and a gap is a start later
      // than the end of the row before. After a row ending at 1000, one ending at 1900 with an
      // interval of 600 starts at 1300 and counts; with an interval of 900 it starts at 1000 and
      // does not. The first row has no predecessor, and a comparison with NULL does not count.
      run_s s(
          c_->prepare("SELECT count(*) FROM (SELECT time - interval_s AS start, "
                      "lag(time) OVER (ORDER BY time, ordinal) AS previous FROM merged_rows WHERE device = ?) g "
                      "WHERE start > previous"));
      s->bind(1, id);
      if (s->step()) d.gaps = s->integer(0);
    }
    return all;
  }

  // Includes both ends of the span. An unknown device needs no case of its own here, since no
  // entry is stored under id 0.
  std::vector<conflict_s> conflicts(const std::string& device, std::int64_t from, std::int64_t to) override {
    std::vector<conflict_s> all;
    const std::int64_t id = device_id(device);
    run_s s(
        c_->prepare("SELECT time, kind, ordinal, readout, interval_s, value, has_rate, usv_h FROM conflicts "
                    "WHERE device = ? AND time >= ? AND time <= ? ORDER BY time, kind, ordinal, readout"));
    s->bind(1, id);
    s->bind(2, from);
    s->bind(3, to);
    while (s->step()) {
      conflict_s c;
      c.time = s->integer(0);
      c.kind = static_cast<std::int32_t>(s->integer(1));
      c.ordinal = static_cast<std::int32_t>(s->integer(2));
      c.readout = s->integer(3);
      c.interval = static_cast<std::uint32_t>(s->integer(4));
      c.pulses = static_cast<std::uint64_t>(s->integer(5));
      c.rate.has_rate = s->integer(6) != 0;
      // usv_h is NULL when has_rate is 0, so the column is read only if there is a rate.
      c.rate.usv_h = c.rate.has_rate ? static_cast<float>(s->real(7)) : -1.0f;
      all.push_back(c);
    }
    return all;
  }

  // Sorted by log_row, which gives back the order of the log; that index returns in `ordinal`,
  // where add_own took it from.
  std::vector<row_s> loose_rows(std::int64_t readout) override {
    std::vector<row_s> all;
    run_s s(
        c_->prepare("SELECT log_row, time, interval_s, pulses, has_rate, usv_h, cds FROM loose_rows WHERE readout = ? "
                    "ORDER BY log_row"));
    s->bind(1, readout);
    while (s->step()) {
      row_s r;
      r.ordinal = static_cast<std::int32_t>(s->integer(0));
      r.time = s->integer(1);
      r.interval = static_cast<std::uint32_t>(s->integer(2));
      r.pulses = static_cast<std::uint64_t>(s->integer(3));
      r.rate = rate_at(*s, 4);
      all.push_back(r);
    }
    return all;
  }

 private:
  // A store that has the tables is only checked; a new one gets them in a single transaction
  // together with the version, so a failure halfway leaves none of them behind.
  void lay_out() {
    if (c_->has_table("schema_version")) {
      run_s s(c_->prepare("SELECT version FROM schema_version"));
      // An empty schema_version counts as version 0 and is refused like any other number that does
      // not match.
      const std::int64_t version = s->step() ? s->integer(0) : 0;
      if (version != kSchemaVersion) {
        throw store_error{"the store has schema version " + std::to_string(version) + "; this klreport reads version " +
                              std::to_string(kSchemaVersion),
                          false};
      }
      return;
    }
    c_->begin_schema();
    try {
      // Another importer may have laid it out while this one waited.
      if (!c_->has_table("schema_version")) {
        for (const char* statement : kSchema) {
          std::string sql = replaced(statement, "%ID%", c_->id_type());
          sql = replaced(sql, "%BLOB%", c_->blob_type());
          c_->execute(replaced(sql, "%ROWS%", c_->rows_suffix()));
        }
        // The version goes in with the tables, so whoever finds schema_version after the commit
        // also finds its row.
        c_->execute("INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion) + ")");
      }
      c_->execute("COMMIT");
    } catch (...) {
      // rollback() swallows a store_error of its own, so the rethrow passes on the error that
      // stopped the layout.
      rollback();
      throw;
    }
  }

  // Looks in the cache, then in the table, and returns 0 for an unknown device. That 0 is not
  // cached, so a device added later is found on the next call.
  std::int64_t device_id(const std::string& device, bool create = false, const std::string& serial = "",
                         bool valid = true) {
    const auto found = devices_.find(device);
    if (found != devices_.end()) return found->second;
    if (create) {
      // If the device is there already, perhaps from another importer, the insert does nothing and
      // the query below finds the existing id. The serial and its validity are then left as first
      // stored.
      run_s s(c_->prepare(
          "INSERT INTO devices (device, serial, serial_valid) VALUES (?, ?, ?) ON CONFLICT (device) DO NOTHING"));
      s->bind(1, device);
      s->bind(2, serial);
      s->bind(3, std::int64_t{valid});
      s->step();
    }
    run_s s(c_->prepare("SELECT id FROM devices WHERE device = ?"));
    s->bind(1, device);
    if (!s->step()) return 0;
    const std::int64_t id = s->integer(0);
    devices_[device] = id;
    return id;
  }

  // The readout's own: rows and events before the first timestamp, anomalies.
  void add_own(std::int64_t id, const readout_s& r) {
    // For these rows the ordinal is the index in the log, which makes the key (readout, log_row)
    // unique within the readout.
    for (const row_s& row : r.loose_rows) {
      run_s s(
          c_->prepare("INSERT INTO loose_rows (readout, log_row, time, interval_s, pulses, has_rate, usv_h, cds) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
      s->bind(1, id);
      s->bind(2, std::int64_t{row.ordinal});
      s->bind(3, row.time);
      s->bind(4, std::int64_t{row.interval});
      s->bind(5, static_cast<std::int64_t>(row.pulses));
      bind_rate(*s, 6, row.rate);
      s->step();
    }
    for (const event_s& e : r.loose_events) {
      run_s s(c_->prepare("INSERT INTO loose_events (readout, seq, kind, value) VALUES (?, ?, ?, ?)"));
      s->bind(1, id);
      // The ordinal serves as seq, part of the primary key, so it must differ between the loose
      // events of one readout. Their time is not stored.
      s->bind(2, std::int64_t{e.ordinal});
      s->bind(3, static_cast<std::int64_t>(e.kind));
      s->bind(4, e.value);
      s->step();
    }
    // An anomaly has no ordinal of its own, so its position in the vector, from 0, completes the
    // key.
    std::int64_t seq = 0;
    for (const klreport_anomaly& a : r.anomalies) {
      run_s s(
          c_->prepare("INSERT INTO anomalies (readout, seq, kind, log_row, time, seconds) VALUES (?, ?, ?, ?, ?, ?)"));
      s->bind(1, id);
      s->bind(2, seq++);
      s->bind(3, std::int64_t{a.kind});
      s->bind(4, std::int64_t{a.row});
      s->bind(5, a.time);
      s->bind(6, a.seconds);
      s->step();
    }
  }

  // Eleven placeholders a row: device and the ten of kRowColumns. For n = 2 the text has two
  // groups and 22 parameters, numbered on from one group to the next. n must be at least 1, or
  // VALUES would have nothing after it.
  static std::string insert_rows_sql(std::size_t n) {
    std::string sql = std::string("INSERT INTO merged_rows (device, ") + kRowColumns + ") VALUES ";
    for (std::size_t i = 0; i < n; ++i)
      sql += i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return sql + " ON CONFLICT (device, time, ordinal) DO NOTHING RETURNING time";
  }

  // The rows of a batch that another importer stored first, as it stored them.
  void find_taken(std::int64_t id, const std::vector<stored_row_s>& rows, std::size_t at, std::size_t n,
                  std::vector<stored_row_s>* taken) {
    // Looks at the whole batch, since RETURNING time gives no ordinals and so cannot tell which
    // keys were refused.
    for (std::size_t i = at; i < at + n; ++i) {
      run_s s(c_->prepare(std::string("SELECT ") + kRowColumns +
                          " FROM merged_rows WHERE device = ? AND time = ? AND ordinal = ?"));
      s->bind(1, id);
      s->bind(2, rows[i].row.time);
      s->bind(3, std::int64_t{rows[i].row.ordinal});
      // The row may be gone again by now; it is then not reported as taken.
      if (!s->step()) continue;
      const stored_row_s there = row_at(*s);
      // Ours, just inserted, shows our own readout as its first.
      if (there.first_readout != rows[i].first_readout || there.latest_readout != rows[i].latest_readout) {
        taken->push_back(there);
      }
    }
  }

  void set_range(const char* column, const std::string& device, const row_s& from, const row_s& to,
                 std::int64_t readout) {
    // The time bounds take in whole seconds, and the two NOT terms cut off the ordinals outside
    // the range at either end. From (100, 1) to (200, 0), row (100, 0) and row (200, 1) are left
    // alone, while (100, 1), (150, 0) and (200, 0) are set. The column's name cannot be bound;
    // set_first and set_latest pass fixed ones.
    run_s s(c_->prepare(std::string("UPDATE merged_rows SET ") + column +
                        " = ? WHERE device = ? AND time >= ? AND time <= ? "
                        "AND NOT (time = ? AND ordinal < ?) AND NOT (time = ? AND ordinal > ?)"));
    s->bind(1, readout);
    s->bind(2, device_id(device));
    s->bind(3, from.time);
    s->bind(4, to.time);
    s->bind(5, from.time);
    s->bind(6, std::int64_t{from.ordinal});
    s->bind(7, to.time);
    s->bind(8, std::int64_t{to.ordinal});
    s->step();
  }

  // Follows the column order of the insert in insert_events. update_event has its key last and
  // therefore binds for itself.
  static void bind_event(statement_i& s, std::int64_t id, const stored_event_s& e) {
    s.bind(1, id);
    s.bind(2, e.event.time);
    s.bind(3, static_cast<std::int64_t>(e.event.kind));
    s.bind(4, std::int64_t{e.event.ordinal});
    s.bind(5, e.event.value);
    s.bind(6, e.first_readout);
    s.bind(7, e.latest_readout);
    s.bind(8, std::int64_t{e.conflict});
  }

  // Reads by position the 26 columns that readouts() selects, so a column added there in the
  // middle shifts the numbers here.
  static readout_info_s info_at(statement_i& s) {
    readout_info_s r;
    r.id = s.integer(0);
    r.hash = s.text(1);
    r.device = s.text(2);
    r.serial = s.text(3);
    r.serial_valid = s.integer(4) != 0;
    r.firmware = s.text(5);
    r.file = s.text(6);
    r.order = s.text(7);
    r.dump_at = s.integer(8);
    r.first_time = s.integer(9);
    r.last_time = s.integer(10);
    r.code = static_cast<std::int32_t>(s.integer(11));
    r.stop = static_cast<std::int32_t>(s.integer(12));
    r.salvaged = static_cast<std::int32_t>(s.integer(13));
    r.salvaged_rows = static_cast<std::int32_t>(s.integer(14));
    r.log_rows = static_cast<std::int32_t>(s.integer(15));
    r.loose_rows = static_cast<std::int32_t>(s.integer(16));
    r.anomalies = static_cast<std::int32_t>(s.integer(17));
    r.line = static_cast<std::uint32_t>(s.integer(18));
    r.message = s.text(19);
    r.counts.rows_new = s.integer(20);
    r.counts.rows_known = s.integer(21);
    r.counts.rows_conflicting = s.integer(22);
    r.counts.events_new = s.integer(23);
    r.counts.events_known = s.integer(24);
    r.counts.events_conflicting = s.integer(25);
    return r;
  }

  std::unique_ptr<connection_i> c_;
  // Ids by device name, filled by device_id. An entry stays valid because no method deletes from
  // devices; only a rollback can undo an insert, and it clears the map.
  std::unordered_map<std::string, std::int64_t> devices_;
};

}  // namespace

// Takes over the connection. If laying out the schema throws, the connection is destroyed along
// with the unfinished store.
std::unique_ptr<store_i> sql_store(std::unique_ptr<connection_i> connection) {
  return std::make_unique<sql_store_s>(std::move(connection));
}

}  // namespace klreport_history
