"""python3 -m klreport: the klreport command, in Python.

The command's options, output, messages and exit status: the report is
written byte for byte as the library delivers it, and a run that stops says
where and why in the command's words. The command's hint lines on what to
do about it are not given, nor its warnings about data bytes of the old dump
that are not hexadecimal; its batch mode (--out-dir) is refused.
"""

from __future__ import annotations

import os
import sys
from typing import Optional

from . import __version__
from ._files import FileError, is_input_file, read_transcript, write_report
from ._options import PROGRAM, Options, UsageError, parse, usage_text
from ._readout import read
from ._runs import Code, Result, run

EXIT_OK = 0
EXIT_REPORT_ERROR = 1
EXIT_USAGE = 2  # also every I/O error


def say(text: str) -> None:
    """A line on standard error, file names in it byte for byte as given."""
    sys.stderr.flush()
    sys.stderr.buffer.write(os.fsencode(text + "\n"))
    sys.stderr.buffer.flush()


def fail(message: str) -> int:
    say(f"klreport: {message}")
    return EXIT_USAGE


def counts_text(found: Result) -> bytes:
    return f"result: {int(found.result)}\nrows: {found.rows}\ninterval: {found.interval}\n".encode("ascii")


def run_mode(options: Options, data: bytes) -> tuple[Result, list[bytes]]:
    chunks: list[bytes] = []
    mode = options.mode
    found = run(data, mode.format, chunks.append if mode.writes_report else None, options.salvage)
    if not mode.writes_report:
        chunks = [counts_text(found)]
    return found, chunks


def report(options: Options) -> int:
    try:
        data, input_status = read_transcript(options.input)
    except FileError as problem:
        return fail(str(problem))
    if is_input_file(input_status, options.output):
        name = "standard output" if options.output == "-" else options.output
        return fail(f"{name}: is the input file; it is not overwritten")
    found, chunks = run_mode(options, data)
    try:
        write_report(options.output, chunks)
    except FileError as problem:
        return fail(str(problem))
    return conclude(options, data, found)


def conclude(options: Options, data: bytes, found: Result) -> int:
    """The warnings and, when the log was not decoded whole, where and why."""
    where = "<stdin>" if options.input == "-" else options.input
    warn_about_nul(where, data, found)
    if options.mode.writes_report and found.cut:
        say("klreport: warning: the report reached its limit of 4194175 characters and was cut")
    if found.result == Code.OK:
        return EXIT_OK
    say(f"klreport: {stop_text(where, found)}")
    if options.salvage and not found.salvaged:
        say(f"klreport: --salvage: nothing to salvage: {why_nothing_salvaged(data)}")
    return EXIT_REPORT_ERROR


def warn_about_nul(where: str, data: bytes, found: Result) -> None:
    # An overflow ends the reading before a NUL after it is met.
    at = data.find(b"\0")
    if at < 0 or found.result in (Code.ROW_OVERFLOW, Code.COL_OVERFLOW):
        return
    line = data.count(b"\n", 0, at) + 1
    say(f"klreport: {where}:{line}: warning: a NUL byte at offset {at} ends the transcript; what follows is ignored")


def stop_text(where: str, found: Result) -> str:
    """Where and why the run stopped, as the first line the klreport command
    writes for it (the command adds a hint on what to do)."""
    if found.result == Code.ROW_OVERFLOW:
        return f"{where}: more than 2485 lines"
    if found.result == Code.COL_OVERFLOW:
        return f"{where}:{found.line}: line longer than 122 characters (the most a transcript line may have)"
    if found.message == "end of dump reached":
        if found.line == 0:
            return f"{where}: the transcript ended before its first line end (end of dump reached)"
        ended = f"{where}:{found.line}: the transcript ended after line {found.line} (end of dump reached)"
        return ended + salvaged_text(found, "up to this line")
    return f"{where}:{found.line}: {found.message}" + salvaged_text(found, "before this line")


def salvaged_text(found: Result, where: str) -> str:
    if not found.salvaged:
        return ""
    rows = found.salvaged_rows
    return f"; salvaged {rows} {'row' if rows == 1 else 'rows'} from the log {where}"


def why_nothing_salvaged(data: bytes) -> str:
    # The valid-byte count comes once every dump line has verified.
    if read(data).valid_bytes is not None:
        return "every dump line verified; the error lies in the log itself"
    return "the run stopped before the log dump, whose rows cannot be converted without what failed"


def print_text(text: str) -> int:
    try:
        write_report("-", [text.encode("ascii")])
    except FileError as problem:
        return fail(str(problem))
    return EXIT_OK


def main(argv: Optional[list[str]] = None) -> int:
    try:
        options = parse(sys.argv[1:] if argv is None else argv)
    except UsageError as problem:
        say(f"klreport: {problem}\nTry '{PROGRAM} --help' for more information.")
        return EXIT_USAGE
    if options.help:
        return print_text(usage_text())
    if options.version:
        return print_text(f"klreport {__version__}\n")
    return report(options)


if __name__ == "__main__":
    status = main()
    try:
        sys.stdout.flush()
    except OSError:
        status = fail("standard output: write error") if status == EXIT_OK else status
    sys.exit(status)
