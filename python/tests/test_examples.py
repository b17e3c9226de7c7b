"""The bundled examples give their golden reports through the package, and
the package is the library's version."""

from __future__ import annotations

import os
import re
import unittest

import klreport
import support


# Each report format, its golden file and the encoding of that file's text.
GOLDEN = (
    ("csv", ".csv", "latin-1"),
    ("text", ".report.txt", "latin-1"),
    ("json", ".jsonl", "utf-8"),
    ("summary", ".summary.txt", "latin-1"),
    ("svg", ".svg", "utf-8"),
    ("html", ".html", "utf-8"),
    ("check", ".check.txt", "ascii"),
    ("rows", ".rows.csv", "ascii"),
)


class Examples(unittest.TestCase):
    def test_reports_are_the_golden_files(self):
        self.assertEqual(sorted(fmt for fmt, _, _ in GOLDEN), sorted(klreport.FORMATS))
        for name in support.EXAMPLES:
            transcript = support.example(name)
            for fmt, suffix, encoding in GOLDEN:
                with self.subTest(name, fmt=fmt):
                    self.assertEqual(klreport.report(transcript, fmt), support.example(name, suffix).decode(encoding))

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
