// The history's tables, one text for both stores: the types and statements
// used are those SQLite and PostgreSQL read alike. Times are UTC seconds
// since 1970-01-01; a row's key is (device, time, ordinal), an event's
// (device, time, kind, ordinal).
#pragma once

namespace klreport_history {

// Lists the statements that lay_out in history/sql_store.cpp runs in order on a store that has no
// schema_version table yet, after it has put the connection's own text in place of %ID%, %BLOB%
// and %ROWS%. merged_rows and events hold the merged history of a device, while rates and
// conflicts keep what single readouts said about the same keys. loose_rows, loose_events and
// anomalies belong to one readout. devices comes before readouts because readouts refers to it;
// the other readout and device columns carry no REFERENCES, so code that deletes has to clear the
// dependent tables itself.
constexpr int kSchemaVersion = 1;

// %s: the type of an identity key (SQLite "INTEGER PRIMARY KEY",
// PostgreSQL "BIGSERIAL PRIMARY KEY") and of the transcript's bytes.
constexpr const char* kSchema[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE devices (id %ID%, device TEXT NOT NULL UNIQUE, serial TEXT NOT NULL, serial_valid INTEGER NOT NULL)",
    "CREATE TABLE readouts (id %ID%, hash TEXT NOT NULL UNIQUE, device BIGINT NOT NULL REFERENCES devices (id), "
    "file TEXT NOT NULL, imported TEXT NOT NULL, firmware TEXT NOT NULL, dump_at BIGINT NOT NULL, "
    "order_key TEXT NOT NULL, first_time BIGINT NOT NULL DEFAULT 0, last_time BIGINT NOT NULL DEFAULT 0, "
    "log_rows INTEGER NOT NULL, code INTEGER NOT NULL, stop INTEGER NOT NULL, line BIGINT NOT NULL, "
    "message TEXT NOT NULL, salvaged INTEGER NOT NULL, salvaged_rows INTEGER NOT NULL, "
    "loose_rows INTEGER NOT NULL, anomalies INTEGER NOT NULL, "
    "rows_new BIGINT NOT NULL DEFAULT 0, rows_known BIGINT NOT NULL DEFAULT 0, "
    "rows_conflicting BIGINT NOT NULL DEFAULT 0, events_new BIGINT NOT NULL DEFAULT 0, "
    "events_known BIGINT NOT NULL DEFAULT 0, events_conflicting BIGINT NOT NULL DEFAULT 0, transcript %BLOB% NOT NULL)",
    "CREATE INDEX readouts_span ON readouts (device, first_time, last_time)",
    "CREATE TABLE merged_rows (device BIGINT NOT NULL, time BIGINT NOT NULL, ordinal INTEGER NOT NULL, "
    "interval_s BIGINT NOT NULL, pulses BIGINT NOT NULL, has_rate INTEGER NOT NULL, usv_h REAL, cds INTEGER NOT NULL, "
    "first_readout BIGINT NOT NULL, latest_readout BIGINT NOT NULL, conflict INTEGER NOT NULL, "
    "PRIMARY KEY (device, time, ordinal))%ROWS%",
    "CREATE TABLE rates (device BIGINT NOT NULL, time BIGINT NOT NULL, ordinal INTEGER NOT NULL, "
    "readout BIGINT NOT NULL, has_rate INTEGER NOT NULL, usv_h REAL, cds INTEGER NOT NULL, "
    "PRIMARY KEY (device, time, ordinal, readout))%ROWS%",
    "CREATE TABLE events (device BIGINT NOT NULL, time BIGINT NOT NULL, kind INTEGER NOT NULL, "
    "ordinal INTEGER NOT NULL, value BIGINT NOT NULL, first_readout BIGINT NOT NULL, latest_readout BIGINT NOT NULL, "
    "conflict INTEGER NOT NULL, PRIMARY KEY (device, time, kind, ordinal))%ROWS%",
    "CREATE TABLE conflicts (device BIGINT NOT NULL, time BIGINT NOT NULL, kind INTEGER NOT NULL, "
    "ordinal INTEGER NOT NULL, readout BIGINT NOT NULL, interval_s BIGINT NOT NULL, value BIGINT NOT NULL, "
    "has_rate INTEGER NOT NULL, usv_h REAL, PRIMARY KEY (device, time, kind, ordinal, readout))",
    "CREATE INDEX conflicts_readout ON conflicts (readout)",
    "CREATE TABLE loose_rows (readout BIGINT NOT NULL, log_row INTEGER NOT NULL, time BIGINT NOT NULL, "
    "interval_s BIGINT NOT NULL, pulses BIGINT NOT NULL, has_rate INTEGER NOT NULL, usv_h REAL, cds INTEGER NOT NULL, "
    "PRIMARY KEY (readout, log_row))",
    "CREATE TABLE loose_events (readout BIGINT NOT NULL, seq INTEGER NOT NULL, kind INTEGER NOT NULL, "
    "value BIGINT NOT NULL, PRIMARY KEY (readout, seq))",
    "CREATE TABLE anomalies (readout BIGINT NOT NULL, seq INTEGER NOT NULL, kind INTEGER NOT NULL, "
    "log_row INTEGER NOT NULL, time BIGINT NOT NULL, seconds BIGINT NOT NULL, PRIMARY KEY (readout, seq))",
};

}  // namespace klreport_history
