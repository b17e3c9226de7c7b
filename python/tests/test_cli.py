"""python3 -m klreport behaves as the klreport command: the same output,
byte for byte, and the same exit status."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import unittest

import klreport
import support

EXAMPLE = os.path.join(support.EXAMPLES_DIR, "fw709-two-sets.txt")
COMMAND = os.environ.get("KLREPORT_CLI")


def python_command(args, stdin=b""):
    return subprocess.run([sys.executable, "-m", "klreport", *args], input=stdin, capture_output=True)


def without_hints(stderr: bytes) -> list:
    return [line for line in stderr.splitlines() if not line.startswith(b"klreport: hint: ")]


class Command(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.broken = os.path.join(self.scratch.name, "broken.txt")
        with open(self.broken, "wb") as f:
            f.write(b"v\r\nVersion 6.10\r\nb\r\n")
        self.with_nul = os.path.join(self.scratch.name, "nul.txt")
        with open(self.with_nul, "wb") as f:
            f.write(support.example("fw709-two-sets") + b"\0rest")
        self.garbled = os.path.join(self.scratch.name, "garbled.txt")
        lines = support.example("fw709-two-sets").split(b"\n")
        lines[29] = lines[29][:3] + (b"0" if lines[29][3:4] != b"0" else b"1") + lines[29][4:]  # a data byte
        with open(self.garbled, "wb") as f:
            f.write(b"\n".join(lines))
        self.cut = os.path.join(self.scratch.name, "cut.txt")
        with open(self.cut, "wb") as f:
            f.write(b"\n".join(lines[:29]) + b"\n")

    def cases(self):
        """(arguments, standard input, the exit status)"""
        return [
            ([EXAMPLE], b"", 0),
            (["--csv", EXAMPLE], b"", 0),
            (["--text", EXAMPLE], b"", 0),
            (["--check", EXAMPLE], b"", 0),
            (["--check", "-"], support.example("fw709-two-sets"), 0),
            (["--text"], support.example("fw540-dumpline5"), 0),
            (["--", EXAMPLE], b"", 0),
            (["--salvage", EXAMPLE], b"", 0),
            (["--salvage", self.garbled], b"", 1),
            ([self.garbled], b"", 1),
            (["--text", "--salvage", self.cut], b"", 1),
            (["--salvage", "--check", self.garbled], b"", 1),
            (["--salvage", self.broken], b"", 1),
            (["--check", "--salvage"], b"\n" * 2486, 1),
            (["--text", self.broken], b"", 1),
            (["--check", self.broken], b"", 1),
            (["--check"], b"x" * 200 + b"\n", 1),
            (["--check"], b"\n" * 2486, 1),
            ([], b"v\r\n", 1),
            ([self.with_nul], b"", 0),
            (["--version"], b"", 0),
            (["--help"], b"", 0),
            (["--bogus", EXAMPLE], b"", 2),
            ([EXAMPLE, EXAMPLE], b"", 2),
            (["-o"], b"", 2),
            ([os.path.join(self.scratch.name, "missing.txt")], b"", 2),
        ]

    def test_output_and_exit_status(self):
        for args, stdin, status in self.cases():
            with self.subTest(args=args):
                out = python_command(args, stdin)
                self.assertEqual(out.returncode, status, out.stderr)
                if status == 2:
                    self.assertTrue(out.stderr.startswith(b"klreport: "), out.stderr)
                    self.assertEqual(out.stdout, b"")
                if COMMAND and args not in (["--help"],):
                    command = subprocess.run([COMMAND, *args], input=stdin, capture_output=True)
                    self.assertEqual((out.stdout, out.returncode), (command.stdout, command.returncode))
                    if args == [self.with_nul]:
                        self.assertEqual(out.stderr, command.stderr)
                    if status == 1:  # where and why, and the salvage; the command adds hints
                        self.assertEqual(out.stderr.splitlines(), without_hints(command.stderr))

    def test_salvage_on_standard_error(self):
        out = python_command(["--salvage", self.garbled])
        self.assertEqual(
            out.stderr.decode(),
            f"klreport: {self.garbled}:30: parse_prot: checksum error: 47 vs. 46; "
            "salvaged 101 rows from the log before this line\n",
        )
        self.assertEqual(out.stdout.decode("latin-1"), klreport.report(support.read_bytes(self.garbled), salvage=True))
        csv = support.parse_csv(out.stdout.decode("latin-1"))
        self.assertEqual(sum(entry.is_row for entry in csv.entries), 101)
        self.assertEqual(csv.error_line, "Error: parse_prot: checksum error: 47 vs. 46\r\n")
        out = python_command(["--salvage", self.broken])
        self.assertEqual(
            out.stderr.decode().splitlines()[1],
            "klreport: --salvage: nothing to salvage: the run stopped before the log dump, "
            "whose rows cannot be converted without what failed",
        )

    def test_reports_are_the_golden_files(self):
        for option, suffix in (("--csv", ".csv"), ("--text", ".report.txt"), ("--check", ".check.txt")):
            with self.subTest(option):
                self.assertEqual(python_command([option, EXAMPLE]).stdout, support.example("fw709-two-sets", suffix))

    def test_output_file(self):
        target = os.path.join(self.scratch.name, "report.txt")
        out = python_command(["--text", "-o", target, EXAMPLE])
        self.assertEqual((out.returncode, out.stdout), (0, b""))
        self.assertEqual(support.read_bytes(target), support.example("fw709-two-sets", ".report.txt"))
        self.assertEqual(sorted(os.listdir(self.scratch.name)), ["broken.txt", "cut.txt", "garbled.txt", "nul.txt", "report.txt"])

    def test_write_errors(self):
        out = python_command(["-o", os.path.join(self.scratch.name, "no", "such.txt"), EXAMPLE])
        self.assertEqual(out.returncode, 2)
        self.assertIn(b"No such file or directory", out.stderr)
        with open(os.devnull if not os.path.exists("/dev/full") else "/dev/full", "wb") as full:
            out = subprocess.run([sys.executable, "-m", "klreport", EXAMPLE], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((out.returncode, out.stderr), (2, b"klreport: standard output: No space left on device\n"))

    def test_the_transcript_is_never_its_own_output(self):
        before = support.read_bytes(self.broken)
        out = python_command(["-o", self.broken, self.broken])
        self.assertEqual(out.returncode, 2)
        self.assertEqual(support.read_bytes(self.broken), before)

    def test_input_that_is_not_a_file(self):
        out = python_command([self.scratch.name])
        self.assertEqual(out.returncode, 2)
        self.assertEqual(out.stderr, f"klreport: {self.scratch.name}: Is a directory\n".encode())

    def test_version(self):
        self.assertEqual(python_command(["--version"]).stdout, f"klreport {klreport.__version__}\n".encode())


if __name__ == "__main__":
    unittest.main()
