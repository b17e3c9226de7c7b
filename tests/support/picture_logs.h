// Transcripts for the picture formats: a log as full as the detector's
// memory, and device text with every byte a line can hold.
#pragma once

#include <string>

#include "support/transcript_builder.h"

namespace klreport_test {

// Firmware 7.09 with 65535 log bytes: a timestamp, a 1-minute interval and
// 32,762 rows of background (20 to 31 pulses), one of them, row
// kFullLogSpikeRow, an alarm of 1800 pulses.
constexpr int kFullLogRows = 32762;
constexpr int kFullLogSpikeRow = 19995;
transcript_s full_log();

// Firmware 7.09, a 5-minute interval: 12 rows before the first timestamp
// (their times count from 1970), then from 20.12.2026 09:15:30 150 rows, a
// timestamp that sets the clock back by 40 minutes, 100 rows, one that sets
// it back by half an interval (150 s), and 60 rows.
constexpr int kClockRowsUnset = 12;
constexpr int kClockRows = kClockRowsUnset + 150 + 100 + 60;
transcript_s clock_anomalies();

// A short log whose hardware and status lines hold every byte from 0x01 to
// 0xFF but LF and CR, markup characters and control codes among them.
// Three months of hourly rows with a gap of days in them; a full log of
// 10-second rows of a few pulses each.
transcript_s hourly_months();
// A full log of hourly rows: nearly four years, the most hours a page has.
transcript_s hourly_years();
transcript_s ten_second_rows();

// The largest logs of events: 65535 bytes of 0xFF, each an overflow, a dose
// and a dose-rate alarm; and a full log of 1-minute rows, each followed by
// those three.
transcript_s many_events();
transcript_s events_among_rows();

std::string hostile_device_text();

// Logs whose labels crowd the plot, 1-minute rows from 20.12.2026 09:15:30:
// the second calibration set and, two rows later, the first again; the
// largest rate on the row after an interval change; logging stopped and
// started again with the other set at once; one spike of a steady log at its
// start, its middle and its end.
transcript_s sets_back_and_forth();
transcript_s peak_on_change();
transcript_s stop_beside_set();
transcript_s lone_peak(int row);

}  // namespace klreport_test
