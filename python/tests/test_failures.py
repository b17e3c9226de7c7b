"""A Failure says what the command says: its str() is the command's message
on standard error for the same file, its hint the command's hint, for every
generated transcript that stops."""

from __future__ import annotations

import os
import subprocess
import tempfile
import unittest

import klreport
import support

COMMAND = os.environ.get("KLREPORT_COMMAND")


@unittest.skipUnless(COMMAND, "KLREPORT_COMMAND is not set: run these tests through ctest")
class AsTheCommandSaysIt(unittest.TestCase):
    def stderr(self, path: str, *options: str) -> list[str]:
        """The command's lines about the stop: its warnings left out."""
        run = subprocess.run([COMMAND, *options, path], capture_output=True, text=True, encoding="latin-1")
        return [line for line in run.stderr.splitlines() if ": warning: " not in line]

    def test_every_stop_reads_as_the_commands_message(self):
        stops = [(name, line) for name, line in support.generated_cases() if line != 0 or name == "empty"]
        self.assertGreaterEqual(len(stops), 8)
        hints = 0
        for name, _ in stops:
            path = support.generated_path(name)
            with self.subTest(name):
                failure = klreport.read(path).error
                self.assertIsNotNone(failure)
                self.assertEqual(failure.file, path)
                said = self.stderr(path)
                lines = str(failure).split("\n")
                self.assertEqual(lines[0], said[0])
                if failure.hint:
                    hints += 1
                    self.assertEqual(lines[1:], ["klreport: hint: " + failure.hint])
                    self.assertIn(lines[1], said)
                else:
                    self.assertEqual(len(lines), 1)
        self.assertGreaterEqual(hints, 3)

    def test_a_salvaged_stop(self):
        from test_records import SALVAGED

        name, line, garble = SALVAGED[0]
        transcript = b"\n".join(garble(support.example(name).split(b"\n"), line - 1))
        failure = klreport.read(transcript, salvage=True).error
        self.assertIn("; salvaged ", str(failure))
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "garbled.txt")
            with open(path, "wb") as f:
                f.write(transcript)
            self.assertEqual(str(failure._replace(file=path)).split("\n")[0], self.stderr(path, "--salvage")[0])

    def test_data_goes_by_a_name_of_its_own(self):
        failure = klreport.read(b"v\r\nVersion 6.10\r\n").error
        self.assertTrue(str(failure).startswith("klreport: <transcript>:"), str(failure))


if __name__ == "__main__":
    unittest.main()
