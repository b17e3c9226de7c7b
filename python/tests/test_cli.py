"""python3 -m klreport behaves as the klreport command converting one file:
the same options, the same output, byte for byte, the same messages (without
the command's hint lines and its warnings about dump bytes that are not
hexadecimal) and the same exit status; the batch mode's options it knows, and
refuses."""

from __future__ import annotations

import os
import re
import stat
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


TRY_HELP = b"Try 'python3 -m klreport --help' for more information.\n"


# What the command's --help says of its batch mode, which the module does not
# have: the second usage line, its line on --out-dir and its options.
BATCH_HELP = re.compile(
    rb"  or:  klreport [^\n]*--out-dir[^\n]*\n|With --out-dir[^\n]*\n|\nBatch conversion [^\n]*\n(?:  [^\n]*\n)*"
)


def as_the_module_says_it(stdout: bytes, stderr: bytes) -> tuple:
    """What the command wrote, as the module writes it: under its own name,
    without the hint lines and the batch mode in its help."""
    lines = stderr.splitlines(keepends=True)
    stderr = b"".join(line for line in lines if not line.startswith(b"klreport: hint: "))
    stderr = stderr.replace(b"Try 'klreport --help'", b"Try 'python3 -m klreport --help'")
    if stdout.startswith(b"Usage: klreport "):
        stdout = BATCH_HELP.sub(b"", stdout).replace(b"Usage: klreport ", b"Usage: python3 -m klreport ", 1)
    return stdout, stderr


def usage_error(message: str) -> bytes:
    return f"klreport: {message}\n".encode() + TRY_HELP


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
            (["--json", EXAMPLE], b"", 0),
            (["--summary", EXAMPLE], b"", 0),
            (["--svg", EXAMPLE], b"", 0),
            (["--html", EXAMPLE], b"", 0),
            (["--te", EXAMPLE], b"", 0),
            (["--sum", "--salvage", EXAMPLE], b"", 0),
            ([EXAMPLE, "--check"], b"", 0),
            (["--json", "--json", EXAMPLE], b"", 0),
            (["--check", "-"], support.example("fw709-two-sets"), 0),
            (["--text"], support.example("fw540-dumpline5"), 0),
            (["--", EXAMPLE], b"", 0),
            (["--salvage", EXAMPLE], b"", 0),
            (["--salvage", self.garbled], b"", 1),
            ([self.garbled], b"", 1),
            (["--json", "--salvage", self.garbled], b"", 1),
            (["--summary", self.garbled], b"", 1),
            (["--html", self.broken], b"", 1),
            (["--svg", self.cut], b"", 1),
            (["--text", "--salvage", self.cut], b"", 1),
            (["--salvage", "--check", self.garbled], b"", 1),
            (["--salvage", self.broken], b"", 1),
            (["--check", "--salvage"], b"\n" * 2486, 1),
            (["--text", self.broken], b"", 1),
            (["--check", self.broken], b"", 1),
            (["--check"], b"x" * 200 + b"\n", 1),
            (["--check"], b"\n" * 2486, 1),
            (["--json"], b"\n" * 2486 + b"\0", 1),
            ([], b"v\r\n", 1),
            ([self.with_nul], b"", 0),
            (["--summary", self.with_nul], b"", 0),
            (["--version"], b"", 0),
            (["-V"], b"", 0),
            (["--ver"], b"", 0),
            (["--help"], b"", 0),
            (["-h", "--bogus"], b"", 2),
            (["-Vh"], b"", 0),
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
                if COMMAND:
                    command = subprocess.run([COMMAND, *args], input=stdin, capture_output=True)
                    self.assertEqual(out.returncode, command.returncode)
                    self.assertEqual((out.stdout, out.stderr), as_the_module_says_it(command.stdout, command.stderr))

    def test_usage_errors_are_one_line(self):
        for args, message in (
            (["--bogus", EXAMPLE], "unknown option '--bogus'"),
            (["--bogus=1"], "unknown option '--bogus'"),
            (["-x", EXAMPLE], "unknown option '-x'"),
            (["-hx"], "unknown option '-x'"),
            (["--s", EXAMPLE], "option '--s' is ambiguous: --summary, --svg, --salvage, --skip-existing"),
            (["--h"], "option '--h' is ambiguous: --html, --help"),
            (["--c", EXAMPLE], "option '--c' is ambiguous: --csv, --check"),
            (["--csv=1", EXAMPLE], "option '--csv' takes no argument"),
            (["--sal=yes", EXAMPLE], "option '--salvage' takes no argument"),
            (["-o"], "option '-o' needs a file name"),
            ([EXAMPLE, "--output"], "option '--output' needs a file name"),
            (["--o"], "option '--o' is ambiguous: --output, --out-dir"),
            (["--outp"], "option '--outp' needs a file name"),
            (["--output=", EXAMPLE], "the output file name is empty"),
            (["-o", "", EXAMPLE], "the output file name is empty"),
            (["--csv", "--text", EXAMPLE], "--csv and --text: give one report mode at most"),
            (["--json", EXAMPLE, "--svg"], "--json and --svg: give one report mode at most"),
            ([EXAMPLE, EXAMPLE], f"only one transcript may be given, '{EXAMPLE}' is a second"),
            (["--", EXAMPLE, "-x"], "only one transcript may be given, '-x' is a second"),
        ):
            with self.subTest(args=args):
                out = python_command(args)
                self.assertEqual((out.returncode, out.stdout, out.stderr), (2, b"", usage_error(message)))
                if COMMAND:
                    command = subprocess.run([COMMAND, *args], capture_output=True)
                    self.assertEqual((b"", out.stderr), as_the_module_says_it(command.stdout, command.stderr))

    def test_the_batch_mode_is_the_commands(self):
        out_dir = os.path.join(self.scratch.name, "reports")
        for args, name in (
            (["--out-dir", out_dir, EXAMPLE], "out-dir"),
            (["-d" + out_dir, EXAMPLE], "out-dir"),
            (["--out-d=" + out_dir, EXAMPLE], "out-dir"),
            (["-j2", EXAMPLE], "jobs"),
            (["--glob=*.log", EXAMPLE], "glob"),
            (["--sk", EXAMPLE], "skip-existing"),
            (["-Vq", EXAMPLE], "quiet"),
        ):
            with self.subTest(args=args):
                out = python_command(args)
                batch = "the batch mode (--out-dir) is the klreport command's"
                message = f"--{name}: {batch}; python3 -m klreport converts one transcript"
                self.assertEqual((out.returncode, out.stdout, out.stderr), (2, b"", usage_error(message)))
                self.assertFalse(os.path.exists(out_dir))

    def test_help_names_every_option(self):
        text = python_command(["--help"]).stdout.decode("ascii")
        self.assertTrue(text.startswith("Usage: python3 -m klreport [OPTION]... [FILE]\n"), text)
        for option in ("--csv", "--text", "--check", "--json", "--summary", "--svg", "--html", "--salvage"):
            self.assertIn(f"      {option} ", text)
        for option in ("-o, --output=FILE", "-h, --help", "-V, --version"):
            self.assertIn(f"  {option} ", text)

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
        for option, suffix in (
            ("--csv", ".csv"),
            ("--text", ".report.txt"),
            ("--check", ".check.txt"),
            ("--json", ".jsonl"),
            ("--summary", ".summary.txt"),
            ("--svg", ".svg"),
            ("--html", ".html"),
        ):
            with self.subTest(option):
                self.assertEqual(python_command([option, EXAMPLE]).stdout, support.example("fw709-two-sets", suffix))

    def test_every_form_of_the_output_option(self):
        target = os.path.join(self.scratch.name, "report.txt")
        for args in (
            ["--text", "-o", target, EXAMPLE],
            ["--text", "-o" + target, EXAMPLE],
            ["--text", "--output=" + target, EXAMPLE],
            ["--text", "--output", target, EXAMPLE],
            ["--te", "--outp=" + target, EXAMPLE],
            [EXAMPLE, "-o", target, "--text"],
            ["-Vo", target, "--text", EXAMPLE],  # a version: nothing is written
        ):
            with self.subTest(args=args):
                out = python_command(args)
                self.assertEqual((out.returncode, out.stderr), (0, b""))
                if "-Vo" in args:
                    self.assertEqual(out.stdout, f"klreport {klreport.__version__}\n".encode())
                    self.assertFalse(os.path.exists(target))
                    continue
                self.assertEqual(out.stdout, b"")
                self.assertEqual(support.read_bytes(target), support.example("fw709-two-sets", ".report.txt"))
                os.unlink(target)
        self.assertEqual(sorted(os.listdir(self.scratch.name)), ["broken.txt", "cut.txt", "garbled.txt", "nul.txt"])

    def test_output_files_as_the_command_writes_them(self):
        csv = support.example("fw709-two-sets", ".csv")
        mask = os.umask(0)
        os.umask(mask)
        new = os.path.join(self.scratch.name, "new.csv")
        kept = os.path.join(self.scratch.name, "kept.csv")
        with open(kept, "wb") as f:
            f.write(b"old")
        os.chmod(kept, 0o640)
        link = os.path.join(self.scratch.name, "link.csv")
        os.symlink("kept.csv", link)
        for path, mode in ((new, 0o666 & ~mask), (kept, 0o640), (link, 0o640)):
            with self.subTest(os.path.basename(path)):
                self.assertEqual(python_command(["-o", path, EXAMPLE]).returncode, 0)
                self.assertEqual(support.read_bytes(path), csv)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
        self.assertEqual(os.readlink(link), "kept.csv")

    def test_a_pipe_is_written_in_place(self):
        fifo = os.path.join(self.scratch.name, "fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        out = python_command(["--check", "-o", fifo, EXAMPLE])
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertEqual(os.read(reader, 4096), support.example("fw709-two-sets", ".check.txt"))

    def test_write_errors(self):
        out = python_command(["-o", os.path.join(self.scratch.name, "no", "such.txt"), EXAMPLE])
        self.assertEqual(out.returncode, 2)
        self.assertIn(b"No such file or directory", out.stderr)
        with open(os.devnull if not os.path.exists("/dev/full") else "/dev/full", "wb") as full:
            out = subprocess.run([sys.executable, "-m", "klreport", EXAMPLE], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((out.returncode, out.stderr), (2, b"klreport: standard output: No space left on device\n"))

    def test_the_transcript_is_never_its_own_output(self):
        before = support.read_bytes(self.broken)
        link = os.path.join(self.scratch.name, "link.txt")
        os.symlink(self.broken, link)
        for output in (self.broken, link):
            with self.subTest(output):
                out = python_command(["-o", output, self.broken])
                self.assertEqual(out.returncode, 2)
                self.assertEqual(out.stderr, f"klreport: {output}: is the input file; it is not overwritten\n".encode())
        with open(self.broken, "rb") as transcript, open(self.broken, "ab") as output:
            command = [sys.executable, "-m", "klreport"]
            out = subprocess.run(command, stdin=transcript, stdout=output, stderr=subprocess.PIPE)
        self.assertEqual(out.returncode, 2)
        self.assertEqual(out.stderr, b"klreport: standard output: is the input file; it is not overwritten\n")
        self.assertEqual(support.read_bytes(self.broken), before)

    def test_input_that_is_not_a_file(self):
        out = python_command([self.scratch.name])
        self.assertEqual(out.returncode, 2)
        self.assertEqual(out.stderr, f"klreport: {self.scratch.name}: Is a directory\n".encode())

    def test_version(self):
        self.assertEqual(python_command(["--version"]).stdout, f"klreport {klreport.__version__}\n".encode())


if __name__ == "__main__":
    unittest.main()
