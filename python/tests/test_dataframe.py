"""Readout.to_dataframe() with pandas, where it is installed."""

from __future__ import annotations

import contextlib
import io
import json
import math
import os
import unittest

import klreport
import readme
import support

FW709 = support.example("fw709-two-sets")

try:
    import pandas
except ImportError:
    pandas = None


@unittest.skipIf(pandas is None, "pandas is not installed (Debian: python3-pandas)")
class DataFrames(unittest.TestCase):
    def test_rows_become_the_frame(self):
        for name in ("nan-rates", "calibration-sets", "newer-set"):
            with self.subTest(name):
                readout = klreport.read(support.generated(name))
                frame = readout.to_dataframe()
                self.assertEqual(list(frame.columns), ["pulses", "interval", "usv_h", "calibration_set"])
                self.assertIsInstance(frame.index, pandas.DatetimeIndex)
                self.assertEqual(str(frame.index.tz), "UTC")
                self.assertEqual(frame.index.name, "time")
                self.assertEqual(len(frame), len(readout.rows))
                for (when, values), row in zip(frame.iterrows(), readout.rows):
                    self.assertEqual(when.to_pydatetime(), row.time)
                    self.assertEqual(
                        (values.pulses, values.interval, values.calibration_set),
                        (row.pulses, row.interval, row.calibration_set),
                    )
                    if row.usv_h is None:
                        self.assertTrue(math.isnan(values.usv_h))
                    else:
                        self.assertEqual(values.usv_h, row.usv_h)

    def test_the_columns_types_and_numbers(self):
        readout = klreport.read(support.generated("calibration-sets"))
        frame = readout.to_dataframe()
        self.assertEqual(
            [str(t) for t in frame.dtypes], ["uint64", "uint32", "float64", "uint8"], "pulses, interval, usv_h, set"
        )
        self.assertEqual(str(frame.index.dtype), "datetime64[ns, UTC]")
        rows = [json.loads(line) for line in klreport.report(support.generated("calibration-sets"), "json").splitlines()]
        self.assertEqual(list(frame.usv_h), [r["usv_h"] for r in rows if r["type"] == "row"])

    def test_the_frame_is_its_own(self):
        readout = klreport.read(FW709)
        frame = readout.to_dataframe()
        frame.iloc[0, 0] = 12345
        self.assertEqual(readout.rows[0].pulses, 94)

    def test_events_become_their_frame(self):
        for name in ("calibration-sets", "fw709-two-sets", "empty"):
            with self.subTest(name):
                transcript = support.example(name) if name in support.EXAMPLES else support.generated(name)
                readout = klreport.read(transcript)
                frame = readout.events_dataframe()
                self.assertEqual(list(frame.columns), ["kind", "time", "text", "row", "value"])
                self.assertEqual(str(frame.time.dtype), "datetime64[ns, UTC]")
                self.assertEqual((str(frame.row.dtype), str(frame.value.dtype)), ("int64", "Int64"))
                self.assertEqual(len(frame), len(readout.events))
                for (_, values), event in zip(frame.iterrows(), readout.events):
                    self.assertEqual((values.kind, values.text, values.row), (event.kind, event.text, event.row))
                    if event.time is None:
                        self.assertTrue(pandas.isna(values.time))
                    else:
                        self.assertEqual(values.time.to_pydatetime(), event.time)
                    self.assertEqual(None if pandas.isna(values.value) else values.value, event.value)

    def test_nan_rates_are_nan(self):
        frame = klreport.read(support.generated("nan-rates")).to_dataframe()
        self.assertEqual(int(frame.usv_h.isna().sum()), 2)

    def test_a_log_without_rows(self):
        frame = klreport.read(b"").to_dataframe()
        self.assertEqual((len(frame), list(frame.columns)), (0, ["pulses", "interval", "usv_h", "calibration_set"]))
        self.assertEqual(str(frame.index.tz), "UTC")

    def test_the_readme_example_runs(self):
        code = readme.example()
        out = io.StringIO()
        cwd = os.getcwd()
        os.chdir(support.SOURCE_DIR)
        try:
            with contextlib.redirect_stdout(out):
                exec(code, {})
        finally:
            os.chdir(cwd)
        self.assertIn("7.09CA05", out.getvalue())


if __name__ == "__main__":
    unittest.main()
