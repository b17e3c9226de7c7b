"""The package's own behaviour around the library: what it takes as a
transcript, where the text ends, runs inside runs and from several threads,
its errors, and where it finds the library."""

from __future__ import annotations

import ctypes.util
import io
import os
import pathlib
import pickle
import random
import re
import subprocess
import sys
import tempfile
import threading
import unittest
import warnings
from unittest import mock

import klreport
import support
from klreport import _input

FW709 = support.example("fw709-two-sets")


class Transcripts(unittest.TestCase):
    def test_str_is_read_as_latin1(self):
        status = support.generated("latin1-status")
        self.assertTrue(any(b >= 0x80 for b in status))
        as_text = status.decode("latin-1")
        self.assertEqual(klreport.report(as_text, "text"), klreport.report(status, "text"))
        self.assertEqual(klreport.read(as_text).device, klreport.read(status).device)
        self.assertIn("21\u00b0C \u00e4\u00f6\u00fc", klreport.read(status).device["status"])

    def test_str_outside_latin1_names_the_character_and_its_position(self):
        for text, position, code in (
            ("\u20acv\r\n", 0, "U+20AC"),
            ("v\r\nVersion 7.09\u0142\r\n", 15, "U+0142"),
            ("v\r\n\u00e4\U0001f600", 4, "U+1F600"),
        ):
            for call in (klreport.report, klreport.read, klreport.precheck):
                with self.subTest(text=text, call=call.__name__):
                    with self.assertRaisesRegex(ValueError, re.escape(f"({code}) at position {position},")):
                        call(text)

    def test_bytes_like_transcripts(self):
        expected = klreport.report(FW709)
        for transcript in (bytearray(FW709), memoryview(FW709)):
            with self.subTest(type(transcript).__name__):
                self.assertEqual(klreport.report(transcript), expected)

    def test_paths_and_files(self):
        path = os.path.join(support.EXAMPLES_DIR, "fw709-two-sets.txt")
        expected = klreport.report(FW709, "json")
        with open(path, "rb") as opened:
            for transcript in (path, pathlib.Path(path), opened, io.BytesIO(FW709)):
                with self.subTest(type(transcript).__name__):
                    self.assertEqual(klreport.report(transcript, "json"), expected)
        self.assertEqual(klreport.precheck(pathlib.Path(path)).rows, 189)
        self.assertEqual(len(klreport.read(path).rows), 189)

    def test_a_str_is_text_or_a_path(self):
        with tempfile.TemporaryDirectory() as scratch:
            named_v = os.path.join(scratch, "v")
            with open(named_v, "wb") as f:
                f.write(FW709)
            # (the str, read as text): a line end, a NUL, nothing at all, or
            # more than a path can hold make it text; else it is a path
            for text, is_text in (
                ("v\n", True),
                ("v\r", True),
                ("v\0", True),
                ("", True),
                ("v" * (_input.PATH_MAX + 1), True),
                (named_v, False),
            ):
                with self.subTest(text=text[:20]):
                    expected = klreport.report(FW709 if not is_text else text.encode("latin-1"), "check")
                    self.assertEqual(klreport.report(text, "check"), expected)

    def test_a_missing_file(self):
        for call in (klreport.read, klreport.report, klreport.precheck):
            for path in ("no-such-transcript.txt", pathlib.Path("no/such.txt")):
                with self.subTest(call=call.__name__, path=path):
                    with self.assertRaises(FileNotFoundError):
                        call(path)

    def test_a_text_file_is_refused(self):
        with open(os.path.join(support.EXAMPLES_DIR, "fw709-two-sets.txt"), encoding="latin-1") as text:
            with self.assertRaisesRegex(TypeError, "binary mode"):
                klreport.read(text)

    def test_other_types_are_refused(self):
        for transcript in (None, 42, ["v"]):
            with self.subTest(transcript=transcript):
                with self.assertRaises(TypeError):
                    klreport.read(transcript)

    def test_a_nul_ends_the_text(self):
        cut = FW709.index(b"\r\nb\r\n") + 2
        for before, after in (
            (FW709, b"\0v\r\nVersion 1.00\r\n"),  # garbage after the whole transcript
            (FW709[:cut], b"\0" + FW709[cut:]),  # the dump hidden behind a NUL
            (b"", b"\0" + FW709),  # nothing before it
        ):
            with self.subTest(at=len(before)):
                joined = before + after
                self.assertEqual(klreport.report(joined, "text"), klreport.report(before, "text"))
                self.assertEqual(klreport.precheck(joined), klreport.precheck(before))
                self.assertEqual(klreport.read(joined).rows, klreport.read(before).rows)
                error = klreport.read(before).error
                if not before:  # a NUL and more is not empty, but no transcript
                    error = error._replace(stop=klreport.Stop.NOT_TRANSCRIPT)
                self.assertEqual(klreport.read(joined).error, error)

    def test_unknown_format(self):
        for fmt in ("xml", "CSV", None):
            with self.subTest(fmt=fmt):
                with self.assertRaisesRegex(ValueError, "unknown report format"):
                    klreport.report(FW709, fmt)

    def test_the_check_is_the_precheck_as_text(self):
        check = klreport.precheck(FW709)
        self.assertEqual(klreport.report(FW709, "check"), f"result: 0\nrows: {check.rows}\ninterval: {check.interval}\n")


class Formats(unittest.TestCase):
    """Every report comes back as the text it is: the 8-bit ones read as
    Latin-1, the UTF-8 ones as UTF-8, so that a device text with letters
    beyond ASCII reads the same in each."""

    FIRMWARE = "7.09CA\u00b5\u00e4"

    def test_a_letter_beyond_ascii_in_every_format(self):
        transcript = FW709.replace(b"7.09CA05", self.FIRMWARE.encode("latin-1"))
        for fmt, shown in (
            ("text", "Device fw  : " + self.FIRMWARE + "\r\n"),
            ("summary", "Firmware   : " + self.FIRMWARE + "\n"),
            ("json", '"firmware":"' + self.FIRMWARE + '"'),
            ("svg", "firmware " + self.FIRMWARE + " \u00b7"),
            ("html", "<dd>" + self.FIRMWARE + "</dd>"),
        ):
            with self.subTest(fmt):
                text = klreport.report(transcript, fmt)
                self.assertIn(shown, text)
                self.assertNotRegex(text, "[\u00c2\u00c3]", "UTF-8 read as Latin-1")
        self.assertIn("\u00b5Sv/h", klreport.report(FW709, "svg"))


class Runs(unittest.TestCase):
    def test_run_delivers_the_report_and_what_it_found(self):
        pieces = []
        found = klreport.run(FW709, "text", pieces.append)
        self.assertEqual(b"".join(pieces), support.example("fw709-two-sets", ".report.txt"))
        self.assertEqual(found[:6], (klreport.Code.OK, 189, 300, 0, False, ""))
        first, last = support.csv_time(found.first_time), support.csv_time(found.last_time)
        self.assertEqual(
            (found.log_rows, first, last, found.serial, found.clock_backwards, found.clock_unset, found.stop),
            (189, ["20.12.2026", "09:20:30"], ["21.12.2026", "03:20:00"], "104233", 0, 0, klreport.Stop.NONE),
        )
        stopped = klreport.run(b"v\r\nVersion 6.10\r\n", "csv")
        self.assertEqual((stopped.result, stopped.line, stopped.message), (1, 2, "parse_v: S/N missing"))

    def test_a_run_inside_a_run_is_refused(self):
        for inner in (
            lambda: klreport.report(FW709),
            lambda: klreport.read(FW709),
            lambda: klreport.precheck(FW709),
            lambda: klreport.run(FW709, "text", print),
        ):
            with self.subTest(inner=inner):
                refused = []

                def sink(piece):
                    try:
                        inner()
                    except klreport.BusyError as problem:
                        refused.append(problem)
                    pieces.append(piece)

                pieces = []
                found = klreport.run(FW709, "csv", sink)
                self.assertEqual(len(refused), len(pieces))
                self.assertIsInstance(refused[0], RuntimeError)
                # the outer run is whole
                self.assertEqual(b"".join(pieces), support.example("fw709-two-sets", ".csv"))
                self.assertEqual(found.result, klreport.Code.OK)

    def test_an_uncaught_refusal_ends_the_outer_run(self):
        with self.assertRaises(klreport.BusyError):
            klreport.run(FW709, "csv", lambda piece: klreport.report(FW709))
        self.assertEqual(klreport.precheck(FW709).rows, 189)

    def test_an_exception_of_the_sink_is_raised_after_the_run(self):
        calls = []

        def sink(piece):
            calls.append(piece)
            raise KeyError("sink")

        with self.assertRaises(KeyError):
            klreport.run(b"", "csv", sink)  # two deliveries: the header, the error line
        self.assertEqual(len(calls), 1)
        self.assertEqual(klreport.report(FW709), support.example("fw709-two-sets", ".csv").decode("latin-1"))

    def test_threads_each_get_their_own_report(self):
        expected = {}
        for name in support.EXAMPLES:
            expected[name, "csv"] = support.example(name, ".csv").decode("latin-1")
            expected[name, "text"] = support.example(name, ".report.txt").decode("latin-1")
        transcripts = {name: support.example(name) for name in support.EXAMPLES}
        wrong = []

        def work(seed):
            jobs = random.Random(seed).choices(sorted(expected), k=12)
            for name, fmt in jobs:
                if klreport.report(transcripts[name], fmt) != expected[name, fmt]:
                    wrong.append((seed, name, fmt))
                if len(klreport.read(transcripts[name]).rows) != klreport.precheck(transcripts[name]).rows:
                    wrong.append((seed, name, "read"))

        threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


class Pieces(unittest.TestCase):
    """report() decodes each piece as the library hands it over: a UTF-8
    character that one piece ends inside is completed by the next."""

    def test_a_character_cut_between_pieces_comes_whole(self):
        from klreport import _runs

        class Library:
            def __getattr__(self, name):
                return getattr(_runs.lib, name)

            @staticmethod
            def klreport_report(data, length, fmt, flags, sink, user, found):
                for piece in (b"{\"unit\":\"\xc2", b"\xb5", b"Sv/h\xe2\x80", b"\xa6\"}\n"):
                    sink(None, ctypes.create_string_buffer(piece, len(piece)), len(piece))
                return 0

        for fmt in ("json", "html"):
            with self.subTest(fmt), mock.patch.object(_runs, "lib", Library()):
                self.assertEqual(klreport.report(FW709, fmt), '{"unit":"\u00b5Sv/h\u2026"}\n')

    def test_a_character_the_report_ends_inside_is_an_error(self):
        from klreport import _runs

        class Library:
            def __getattr__(self, name):
                return getattr(_runs.lib, name)

            @staticmethod
            def klreport_report(data, length, fmt, flags, sink, user, found):
                sink(None, ctypes.create_string_buffer(b"\xc2", 1), 1)
                return 0

        with mock.patch.object(_runs, "lib", Library()), self.assertRaises(UnicodeDecodeError):
            klreport.report(FW709, "json")


class Cuts(unittest.TestCase):
    """A CSV or text report at its limit comes back as the library cut it,
    with a CutWarning that says from which line it lacks the log; the other
    formats have no limit."""

    def test_a_cut_report_warns(self):
        transcript = support.generated("cut-report")
        for fmt, cut in (("csv", True), ("text", True), ("json", False), ("summary", False), ("html", False)):
            with self.subTest(fmt):
                pieces = []
                found = klreport.run(transcript, fmt, pieces.append)
                self.assertEqual((found.cut, found.cut_line > 0), (cut, cut))
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    text = klreport.report(transcript, fmt)
                self.assertEqual(text, b"".join(pieces).decode(klreport.FORMATS[fmt]))
                if not cut:
                    self.assertEqual(caught, [])
                    continue
                self.assertEqual(len(text), 4194175)
                self.assertEqual([w.category for w in caught], [klreport.CutWarning])
                self.assertTrue(issubclass(klreport.CutWarning, UserWarning))
                self.assertEqual(
                    str(caught[0].message),
                    f"klreport: the report was cut at 4194175 characters: it lacks the log from line "
                    f"{found.cut_line} on; report(..., 'json') and read() have no limit",
                )
                self.assertEqual(caught[0].filename, __file__)  # the caller's line, not the package's

    def test_a_whole_report_has_no_cut_line(self):
        found = klreport.run(FW709, "csv")
        self.assertEqual((found.cut, found.cut_line), (False, 0))


class Readouts(unittest.TestCase):
    def test_to_dataframe_without_pandas_names_the_cause(self):
        from klreport import _readout

        readout = klreport.read(FW709)
        # (interpreter's base, venv's include-system-site-packages or None
        # for no venv, Debian's pandas installed, what the error says)
        other = "/opt/pyenv/versions/3.12.1"
        for base, system_packages, debian, says in (
            ("/usr", None, False, "not installed (Debian: apt-get install python3-pandas; or pip install pandas)"),
            ("/usr", "false", True, "install pandas in this virtual environment, or make it with --system-site-packages"),
            ("/usr", "true", False, "install pandas in this virtual environment (pip install pandas), or on the system"),
            ("/usr", "true", True, "is installed (Debian's python3-pandas) but failed to import"),
            (other, None, True, f"but for /usr/bin/python3: this is the Python in {other}, which does not see it"),
            (other, "true", True, f"this is a virtual environment of the Python in {other}"),
            (other, "true", False, "neither this virtual environment nor the system has"),
        ):
            with self.subTest(base=base, system_packages=system_packages, debian=debian):
                with tempfile.TemporaryDirectory() as venv, tempfile.TemporaryDirectory() as packages:
                    with open(os.path.join(venv, "pyvenv.cfg"), "w", encoding="utf-8") as cfg:
                        cfg.write(f"home = {base}/bin\ninclude-system-site-packages = {system_packages}\n")
                    if debian:
                        os.mkdir(os.path.join(packages, "pandas"))
                    # A virtual environment is a prefix other than the base one.
                    prefix = base if system_packages is None else venv
                    with mock.patch.dict(sys.modules, {"pandas": None}), mock.patch.object(
                        sys, "prefix", prefix
                    ), mock.patch.object(sys, "base_prefix", base), mock.patch.object(
                        _readout, "DEBIAN_PACKAGES", packages
                    ):
                        with self.assertRaises(ImportError) as raised:
                            readout.to_dataframe()
                    self.assertIn("Readout.to_dataframe() needs pandas, which ", str(raised.exception))
                    self.assertIn(says, str(raised.exception))

    def test_importing_needs_no_pandas(self):
        code = "import sys; sys.modules['pandas'] = None; import klreport; print(len(klreport.read(sys.stdin.buffer.read()).rows))"
        out = subprocess.run([sys.executable, "-c", code], input=FW709, capture_output=True, check=True)
        self.assertEqual(out.stdout, b"189\n")

    def test_rows_are_a_sequence_of_rows(self):
        readout = klreport.read(FW709)
        rows = readout.rows
        listed = list(rows)
        self.assertEqual(len(listed), 189)
        self.assertEqual((rows[0], rows[-1], rows[188]), (listed[0], listed[-1], listed[-1]))
        self.assertEqual(rows[10:13], listed[10:13])
        self.assertEqual(rows[::-50], listed[::-50])
        for bad in (189, -190):
            with self.subTest(index=bad), self.assertRaises(IndexError):
                rows[bad]
        self.assertEqual(rows, listed)
        self.assertEqual(rows, tuple(listed))
        self.assertNotEqual(rows, listed[:-1])
        self.assertNotEqual(rows, listed[:-1] + [listed[0]])
        self.assertEqual(rows, klreport.read(FW709).rows)
        self.assertIn(listed[5], rows)
        self.assertEqual(rows.index(listed[5]), 5)
        self.assertIsInstance(rows[0].usv_h, float)
        again = pickle.loads(pickle.dumps(readout))
        self.assertEqual((again.rows, again.events, again.device), (listed, readout.events, readout.device))

    def test_times_are_utc(self):
        readout = klreport.read(FW709)
        first = readout.rows[0]
        self.assertEqual(first.time.isoformat(), "2026-12-20T09:20:30+00:00")
        self.assertEqual(readout.events[0].time.utcoffset().total_seconds(), 0)


class Library(unittest.TestCase):
    def run_import(self, library):
        env = dict(os.environ, KLREPORT_LIBRARY=library)
        package_parent = os.path.dirname(os.path.dirname(klreport.__file__))
        env["PYTHONPATH"] = package_parent
        return subprocess.run([sys.executable, "-c", "import klreport"], env=env, capture_output=True, text=True)

    def test_no_library_is_a_clear_import_error(self):
        here = os.path.dirname(klreport.__file__)
        if any(name.startswith("libklreport.so") for name in os.listdir(here)) or ctypes.util.find_library("klreport"):
            self.skipTest("a library is installed beside the package or on the system")
        for library, why in (("/nonexistent/libklreport.so", "No such file"), (ctypes.util.find_library("m"), "klreport_read")):
            with self.subTest(library):
                out = self.run_import(library)
                self.assertNotEqual(out.returncode, 0)
                self.assertIn("ImportError: klreport: the shared library libklreport.so was not found", out.stderr)
                self.assertIn(f"{library} (from KLREPORT_LIBRARY)", out.stderr)
                self.assertIn(why, out.stderr)


if __name__ == "__main__":
    unittest.main()
