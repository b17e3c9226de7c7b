"""klreport.History over the command, on a SQLite file: import, importing
again, devices, rows against the transcripts' own rows, day periods against
sums done here, events, forgetting and the errors."""

import os
import tempfile
import unittest

import pandas

import klreport

TRANSCRIPTS = os.environ["KLREPORT_HISTORY_TRANSCRIPTS"]


def transcript(name: str) -> str:
    return os.path.join(TRANSCRIPTS, name)


def read(name: str) -> bytes:
    with open(transcript(name), "rb") as f:
        return f.read()


class History(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.history = klreport.History(os.path.join(self.scratch.name, "history.db"))

    def test_import_merges_overlapping_readouts(self):
        first = self.history.import_files([transcript("a.txt")])
        self.assertTrue(first.ok, first.lines)
        both = self.history.import_files([transcript("b.txt"), transcript("a.txt")])
        self.assertTrue(both.ok, both.lines)
        self.assertIn("imported before", both.lines[1])
        devices = self.history.devices()
        self.assertEqual(list(devices["serial"]), ["012345"])
        self.assertEqual(int(devices["readouts"][0]), 2)
        # The longest readout holds the other: the timeline is its rows.
        longest = klreport.read(read("b.txt")).to_dataframe()
        rows = self.history.rows()
        self.assertTrue(rows.index.equals(longest.index))
        for column in ("pulses", "interval", "usv_h", "calibration_set"):
            self.assertTrue(rows[column].equals(longest[column]), column)
            self.assertEqual(rows[column].dtype, longest[column].dtype, column)
        self.assertFalse(rows["conflict"].any())

    def test_day_periods_are_the_sums_of_their_rows(self):
        self.history.import_files([transcript("b.txt")])
        rows = self.history.rows()
        days = self.history.rows(every="day")
        starts = rows.index - pandas.to_timedelta(rows["interval"].astype("int64"), unit="s")
        for start, day in days.iterrows():
            inside = rows[(starts >= start) & (starts < day["end"])]
            self.assertEqual(day["rows"], len(inside))
            self.assertEqual(day["pulses"], inside["pulses"].sum())
            dose = (inside["usv_h"] * inside["interval"] / 3600.0).sum()
            self.assertAlmostEqual(day["dose_usv"], dose, delta=abs(dose) * 1e-5)
            self.assertAlmostEqual(day["usv_h_max"], inside["usv_h"].max(), delta=1e-6)
        self.assertEqual(days["rows"].sum(), len(rows))

    def test_a_span_and_the_events(self):
        self.history.import_files([transcript("b.txt")])
        rows = self.history.rows()
        start, end = rows.index[10], rows.index[20]
        some = self.history.rows(start=start.to_pydatetime(), end=end.to_pydatetime())
        self.assertTrue(some.index.equals(rows.index[10:20]))
        # The log's interval comes before its first timestamp: that event
        # stays with its readout; the timestamp is merged.
        events = self.history.events()
        self.assertEqual(list(events["kind"]), ["new_timestamp"])
        self.assertEqual(str(events.index[0]), "2026-12-20 09:15:30+00:00")

    def test_forget(self):
        self.history.import_files([transcript("a.txt"), transcript("b.txt")])
        self.history.forget(transcript("b.txt"))
        self.assertEqual(len(self.history.rows()), len(klreport.read(read("a.txt")).rows))
        with self.assertRaises(klreport.HistoryError):
            self.history.forget(transcript("b.txt"))

    def test_errors(self):
        with self.assertRaises(klreport.HistoryError):
            self.history.rows(every="week")
        with self.assertRaisesRegex(klreport.HistoryError, "missing.txt"):
            self.history.import_files([os.path.join(self.scratch.name, "missing.txt")])


if __name__ == "__main__":
    unittest.main()
