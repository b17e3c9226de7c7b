"""Readout.to_dataframe() with pandas, where it is installed."""

from __future__ import annotations

import contextlib
import io
import math
import os
import unittest

import klreport
import readme
import support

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
