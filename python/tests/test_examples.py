"""The bundled examples give their golden reports through the package, and
the package is the library's version."""

from __future__ import annotations

import os
import re
import unittest

import klreport
import support


class Examples(unittest.TestCase):
    def test_reports_are_the_golden_files(self):
        for name in support.EXAMPLES:
            transcript = support.example(name)
            for fmt, suffix in (("csv", ".csv"), ("text", ".report.txt")):
                with self.subTest(name, fmt=fmt):
                    self.assertEqual(klreport.report(transcript, fmt), support.example(name, suffix).decode("latin-1"))

    def test_precheck_is_the_golden_check(self):
        for name in support.EXAMPLES:
            with self.subTest(name):
                check = klreport.precheck(support.example(name))
                text = f"result: {check.result:d}\nrows: {check.rows}\ninterval: {check.interval}\n"
                self.assertEqual(text, support.example(name, ".check.txt").decode("ascii"))
                self.assertIs(check.result, klreport.Code.OK)

    def test_version_is_the_headers(self):
        with open(os.path.join(support.SOURCE_DIR, "include", "klreport", "version.h"), encoding="ascii") as f:
            header = f.read()
        parts = [re.search(rf"#define KLREPORT_VERSION_{part} (\d+)", header).group(1) for part in ("MAJOR", "MINOR", "PATCH")]
        self.assertEqual(klreport.__version__, ".".join(parts))


if __name__ == "__main__":
    unittest.main()
