"""python3 -m klreport is the klreport command: the same output, messages
and exit status for every case, because it is that program, run in its
place. And with what the program does that a Python rewrite did not: a
bounded read, closed standard streams, and the signals of a command run
from a shell."""

from __future__ import annotations

import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import klreport
import support

EXAMPLE = os.path.join(support.EXAMPLES_DIR, "fw709-two-sets.txt")
COMMAND = os.environ.get("KLREPORT_COMMAND")
MODULE = [sys.executable, "-m", "klreport"]


def limit_memory():
    # Well above what Python, the package and the command need, far below
    # what a read of all of an endless input would take.
    resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))


def without_time(stderr: bytes) -> bytes:
    """A batch's summary line without the time it took."""
    return re.sub(rb"; [0-9.]+ s\n", b"; s\n", stderr)


def closing(streams: str) -> list[str]:
    """A shell that runs its arguments with `streams` closed (0, 1 or 01)."""
    redirections = " ".join(f"{fd}>&-" for fd in streams)
    return ["bash", "-c", f'exec "$@" {redirections}', "bash"]


@unittest.skipUnless(COMMAND, "KLREPORT_COMMAND is not set: run these tests through ctest")
class Command(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.broken = self.write("broken.txt", b"v\r\nVersion 6.10\r\nb\r\n")
        lines = support.example("fw709-two-sets").split(b"\n")
        lines[29] = lines[29][:3] + (b"0" if lines[29][3:4] != b"0" else b"1") + lines[29][4:]  # a data byte
        self.garbled = self.write("garbled.txt", b"\n".join(lines))
        self.with_nul = self.write("nul.txt", support.example("fw709-two-sets") + b"\0rest")
        self.cut = support.generated_path("cut-report")

    def write(self, name: str, data: bytes) -> str:
        path = os.path.join(self.scratch.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def both(self, args, **how):
        """The module's and the command's run of `args`."""
        prefix = how.pop("prefix", [])
        module = subprocess.run([*prefix, *MODULE, *args], capture_output=True, **how)
        command = subprocess.run([*prefix, COMMAND, *args], capture_output=True, **how)
        return module, command

    def test_every_case_is_the_commands(self):
        out_dir = os.path.join(self.scratch.name, "out")
        for args, stdin, status in (
            ([EXAMPLE], b"", 0),
            (["--text", EXAMPLE], b"", 0),
            (["--check", "-"], support.example("fw709-two-sets"), 0),
            (["--json", "--salvage", self.garbled], b"", 1),
            (["--salvage", self.broken], b"", 1),
            ([self.with_nul], b"", 0),
            (["--text", self.cut], b"", None),  # cut: the command says how it ends
            (["--check"], b"\n" * 2486, 1),
            (["--check"], b"x" * 200 + b"\n", 1),
            ([], b"", 1),
            (["--te", "--bogus", EXAMPLE], b"", 2),
            (["--help"], b"", 0),
            (["--version"], b"", 0),
            ([os.path.join(self.scratch.name, "missing.txt")], b"", 2),
            (["-q", "--out-dir", out_dir, EXAMPLE], b"", 0),
        ):
            with self.subTest(args=args):
                module, command = self.both(args, input=stdin)
                if status is not None:
                    self.assertEqual(module.returncode, status, module.stderr)
                self.assertEqual(
                    (module.returncode, module.stdout, without_time(module.stderr)),
                    (command.returncode, command.stdout, without_time(command.stderr)),
                )
        self.assertIn("fw709-two-sets.csv", os.listdir(out_dir))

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
                out = subprocess.run([*MODULE, option, EXAMPLE], capture_output=True)
                self.assertEqual((out.returncode, out.stdout), (0, support.example("fw709-two-sets", suffix)))

    def test_an_endless_input_is_read_only_as_far_as_it_decides(self):
        for name, args, stdin in (
            ("yes", ["--check"], "yes"),
            ("/dev/zero as the file", ["--check", "/dev/zero"], None),
            ("/dev/zero on standard input", ["--check"], "/dev/zero"),
        ):
            with self.subTest(name):
                feeder = None
                if stdin == "yes":
                    feeder = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
                    source = feeder.stdout
                elif stdin:
                    source = open(stdin, "rb")  # noqa: SIM115 - closed below
                else:
                    source = subprocess.DEVNULL
                try:
                    out = subprocess.run(
                        [*MODULE, *args], stdin=source, capture_output=True, preexec_fn=limit_memory, timeout=60
                    )
                finally:
                    if feeder:
                        feeder.kill()
                        feeder.wait()
                    if source not in (subprocess.DEVNULL, None):
                        source.close()
                self.assertIn(out.returncode, (0, 1), out.stderr)
                self.assertNotIn(b"Traceback", out.stderr)
                self.assertNotIn(b"MemoryError", out.stderr)
                self.assertTrue(out.stderr.startswith(b"klreport: "), out.stderr)

    def test_closed_standard_streams(self):
        for streams, args in (("0", ["--check"]), ("0", ["--check", EXAMPLE]), ("1", [EXAMPLE]), ("01", [])):
            with self.subTest(closed=streams, args=args):
                module, command = self.both(args, prefix=closing(streams))
                self.assertNotIn(b"Traceback", module.stderr)
                self.assertEqual((module.returncode, module.stderr), (command.returncode, command.stderr))

    def test_a_reader_that_went_away_ends_it_quietly(self):
        """Python ignores SIGPIPE; the command it runs does not."""
        for program in (MODULE, [COMMAND]):
            with self.subTest(program[-1]):
                reader = subprocess.Popen(["head", "-c", "1"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
                # megabytes, more than a pipe holds
                out = subprocess.run([*program, "--json", self.cut], stdout=reader.stdin, stderr=subprocess.PIPE)
                reader.stdin.close()
                reader.wait()
                self.assertEqual((out.returncode, out.stderr), (-signal.SIGPIPE, b""))

    def test_the_command_gets_the_signal_dispositions_of_a_shell_command(self):
        """What the exec'd program ignores: not what Python ignores for itself
        (SIGPIPE, SIGXFSZ), but what Python's parent made it ignore."""
        status = self.write("status", b"#!/bin/sh\nexec cat /proc/self/status\n")
        os.chmod(status, 0o755)
        env = dict(os.environ, KLREPORT_COMMAND=status)
        for number, ignored_by_the_parent in (
            (signal.SIGPIPE, False),
            (signal.SIGXFSZ, False),
            (signal.SIGINT, False),
            (signal.SIGINT, True),
            (signal.SIGHUP, True),
        ):
            with self.subTest(signal=number.name, ignored_by_the_parent=ignored_by_the_parent):
                def ignore(number=number):
                    signal.signal(number, signal.SIG_IGN)

                out = subprocess.run(
                    MODULE, env=env, capture_output=True, text=True, check=True,
                    preexec_fn=ignore if ignored_by_the_parent else None,
                )
                mask = int(re.search(r"^SigIgn:\s*([0-9a-f]+)$", out.stdout, re.M).group(1), 16)
                self.assertEqual(bool(mask & (1 << (number - 1))), ignored_by_the_parent)

    def test_an_interrupt_leaves_no_short_output(self):
        """SIGINT at any moment, from Python's start to the command's end: a
        whole report with exit status 0, or no report and a failure."""
        whole = subprocess.run([COMMAND, "--json", self.cut], capture_output=True, check=True).stdout
        target = os.path.join(self.scratch.name, "out.jsonl")
        args = [*MODULE, "--json", "-o", target, self.cut]
        started = time.monotonic()
        subprocess.run(args, check=True)
        took = time.monotonic() - started
        os.unlink(target)
        steps = 16
        for step in range(steps + 1):
            delay = took * step / steps  # from Python's start to the end of a whole run
            with self.subTest(after_ms=round(delay * 1000)):
                run = subprocess.Popen(args, stderr=subprocess.PIPE)
                time.sleep(delay)
                run.send_signal(signal.SIGINT)
                run.communicate(timeout=60)
                left = support.read_bytes(target) if os.path.exists(target) else None
                if run.returncode == 0:
                    self.assertEqual(left, whole)
                else:
                    self.assertIsNone(left)
                if left is not None:
                    os.unlink(target)
                self.assertEqual(sorted(os.listdir(self.scratch.name)), ["broken.txt", "garbled.txt", "nul.txt"])

    def test_no_command_says_where_it_looked(self):
        env = dict(os.environ, KLREPORT_COMMAND=os.path.join(self.scratch.name, "no-klreport"))
        out = subprocess.run([*MODULE, "--version"], env=env, capture_output=True, text=True)
        if out.returncode == 0:
            self.skipTest("a klreport command is installed where the module looks next")
        self.assertEqual(out.returncode, 127)
        self.assertTrue(out.stderr.startswith("klreport: the klreport command was not found. Looked at:\n"))
        self.assertIn(f"  {env['KLREPORT_COMMAND']} (from KLREPORT_COMMAND)\n", out.stderr)

    def test_version(self):
        out = subprocess.run([*MODULE, "--version"], capture_output=True)
        self.assertEqual(out.stdout, f"klreport {klreport.__version__}\n".encode())


if __name__ == "__main__":
    unittest.main()
