"""The rows CSV (report(data, "rows"), the command's --rows) read back as its
users read it: with the csv module it is the JSON Lines' rows value for
value, and pandas.read_csv types every column without being told."""

from __future__ import annotations

import csv
import io
import json
import os
import unittest

import klreport
import support

HEADER = ["time", "pulses", "interval_s", "cpm", "usv_h", "usv_h_sigma", "calibration_set"]


def transcripts() -> list[tuple[str, bytes]]:
    """The examples, every generated case and the maximal log."""
    found = [(name, support.example(name)) for name in support.EXAMPLES]
    found += [(name, support.generated(name)) for name, _ in support.generated_cases()]
    found.append(("cut-report", support.generated("cut-report")))
    return found


RATES = ("cpm", "usv_h", "usv_h_sigma")


def json_rows(transcript: bytes) -> list[list[str]]:
    """The JSON Lines' rows as the rows CSV writes them: each number in the
    JSON's own text, a whole rate with ".0", null empty."""
    objects = [json.loads(line, parse_int=str, parse_float=str) for line in klreport.report(transcript, "json").splitlines()]
    rows = []
    for row in (o for o in objects if o["type"] == "row"):
        fields = ["" if row[key] is None else row[key] for key in HEADER]
        for key in RATES:
            i = HEADER.index(key)
            if fields[i] and not any(c in fields[i] for c in ".e"):
                fields[i] += ".0"
        rows.append(fields)
    return rows


class AgainstJsonLines(unittest.TestCase):
    def test_every_row_is_the_json_rows_values(self):
        for name, transcript in transcripts():
            with self.subTest(name):
                text = klreport.report(transcript, "rows")
                self.assertTrue(text.endswith("\n") and "\r" not in text)
                lines = list(csv.reader(io.StringIO(text, newline=""), strict=True))
                self.assertEqual(lines[0], HEADER)
                expected = json_rows(transcript)
                self.assertEqual(len(lines) - 1, len(expected))
                for number, (line, row) in enumerate(zip(lines[1:], expected), 1):
                    self.assertEqual(line, row, f"row {number}")

    def test_a_stop_keeps_the_header_and_the_rows_before_it(self):
        for name in ("empty", "not-transcript", "checksum"):
            with self.subTest(name):
                transcript = support.generated(name)
                text = klreport.report(transcript, "rows")
                self.assertTrue(text.startswith(",".join(HEADER) + "\n"))
                self.assertEqual(text.count("\n") - 1, len(klreport.read(transcript).rows))


class InPandas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            import pandas
        except ImportError:
            raise unittest.SkipTest("pandas is not installed") from None
        cls.pandas = pandas

    def frame(self, transcript: bytes):
        return self.pandas.read_csv(io.StringIO(klreport.report(transcript, "rows")), parse_dates=["time"])

    def test_the_columns_come_typed(self):
        # whole rates only (cpm of 60 s rows), rows without a rate, and both
        for name in ("fw709-two-sets", "nan-rates", "calibration-sets", "cut-report"):
            with self.subTest(name):
                path = os.path.join(support.EXAMPLES_DIR, name + ".txt")
                transcript = support.read_bytes(path) if os.path.exists(path) else support.generated(name)
                frame = self.frame(transcript)
                self.assertEqual(str(frame["time"].dtype), "datetime64[ns, UTC]")
                for column in ("pulses", "interval_s", "calibration_set"):
                    self.assertEqual(str(frame[column].dtype), "int64", column)
                for column in RATES:
                    self.assertEqual(str(frame[column].dtype), "float64", column)
                readout = klreport.read(transcript)
                self.assertTrue(list(frame["time"]) == [row.time for row in readout.rows])
                self.assertTrue(list(frame["pulses"]) == [row.pulses for row in readout.rows])

    def test_no_rate_is_nan(self):
        frame = self.frame(support.generated("nan-rates"))
        readout = klreport.read(support.generated("nan-rates"))
        missing = [row.usv_h is None for row in readout.rows]
        self.assertTrue(any(missing))
        self.assertEqual(list(frame["usv_h"].isna()), missing)


if __name__ == "__main__":
    unittest.main()
