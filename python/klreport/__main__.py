"""python3 -m klreport: the klreport command, in Python.

Same options, output, messages and exit status as the command: the report
is written byte for byte as the library delivers it.
"""

from __future__ import annotations

import os
import sys
import tempfile
from typing import BinaryIO, Optional

from . import __version__
from ._readout import read
from ._runs import Code, run

EXIT_OK = 0
EXIT_REPORT_ERROR = 1
EXIT_USAGE = 2

USAGE = """\
usage: python3 -m klreport [--csv | --text | --check] [--salvage] [-o FILE] [FILE | -]

Turns the readout transcript of a Geiger-Mueller counter into a report.

  --csv        CSV report, one row per logging interval and event (default)
  --text       formatted-text report with the device information
  --check      pre-check: prints result, data rows and logging interval
  --salvage    decode a garbled log dump up to its last verified line
  -o FILE      write to FILE instead of standard output
  -h, --help   show this help
  --version    show the version

FILE is the transcript; without FILE, or with -, it is read from standard input.
Exit status: 0 complete report, 1 the report ends in an error line or an
overflow message, 2 usage or I/O error.
"""

MODES = {"--csv": "csv", "--text": "text", "--check": "precheck"}


class UsageError(Exception):
    pass


class Options:
    def __init__(self) -> None:
        self.mode = "csv"
        self.input = "-"
        self.output = "-"
        self.salvage = False
        self.help = False
        self.version = False


def parse(argv: list[str]) -> Options:
    options = Options()
    have_input = False
    only_files = False
    args = iter(argv)
    for arg in args:
        if not only_files and arg == "--":
            only_files = True
        elif not only_files and arg in MODES:
            options.mode = MODES[arg]
        elif not only_files and arg == "--salvage":
            options.salvage = True
        elif not only_files and arg in ("-h", "--help"):
            options.help = True
        elif not only_files and arg == "--version":
            options.version = True
        elif not only_files and arg == "-o":
            options.output = next(args, None)
            if options.output is None:
                raise UsageError("option -o needs a file name")
        elif not only_files and arg.startswith("-") and arg != "-":
            raise UsageError("unknown option " + arg)
        elif have_input:
            raise UsageError("only one transcript may be given: " + arg)
        else:
            options.input = arg
            have_input = True
    return options


def fail(message: str) -> int:
    sys.stderr.write(f"klreport: {message}\n")
    return EXIT_USAGE


def reason(problem: OSError) -> str:
    return problem.strerror or str(problem)


def read_input(path: str) -> bytes:
    if path == "-":
        return sys.stdin.buffer.read()
    with open(path, "rb") as f:
        return f.read()


def same_file(output: str, input_path: str) -> bool:
    if output == "-" or input_path == "-":
        return False
    try:
        return os.path.samefile(output, input_path)
    except OSError:
        return False


def write_atomically(path: str, chunks: list[bytes]) -> None:
    """Writes FILE through a temporary file beside it, so that FILE is
    replaced only by a whole report and stays as it was on any failure."""
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix=".klreport-", dir=directory)
    try:
        with os.fdopen(fd, "wb") as out:
            for chunk in chunks:
                out.write(chunk)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def check_text(found) -> bytes:
    return f"result: {int(found.result)}\nrows: {found.rows}\ninterval: {found.interval}\n".encode("ascii")


def report(options: Options) -> int:
    name = "standard input" if options.input == "-" else options.input
    try:
        data = read_input(options.input)
    except OSError as problem:
        return fail(f"{name}: {reason(problem)}")
    where = "<stdin>" if options.input == "-" else options.input
    if b"\0" in data:
        at = data.index(b"\0")
        line = data.count(b"\n", 0, at) + 1
        sys.stderr.write(
            f"klreport: {where}:{line}: warning: a NUL byte at offset {at} ends the transcript; what follows is ignored\n"
        )
    if same_file(options.output, options.input):
        return fail(f"{options.output}: the output file is the transcript")

    chunks: list[bytes] = []
    found = run(data, options.mode, None if options.mode == "precheck" else chunks.append, options.salvage)
    if options.mode == "precheck":
        chunks = [check_text(found)]

    out_name = "standard output" if options.output == "-" else options.output
    try:
        if options.output == "-":
            write_all(sys.stdout.buffer, chunks)
        else:
            write_atomically(options.output, chunks)
    except OSError as problem:
        return fail(f"{out_name}: {reason(problem)}")
    if found.result != Code.OK:
        sys.stderr.write(f"klreport: {stop_text(where, found)}\n")
        if options.salvage and not found.salvaged:
            sys.stderr.write(f"klreport: --salvage: nothing to salvage: {why_nothing_salvaged(data)}\n")
    if found.cut:
        sys.stderr.write("klreport: warning: the report reached its limit of 4194175 characters and was cut\n")
    return EXIT_OK if found.result == Code.OK else EXIT_REPORT_ERROR


def stop_text(where: str, found) -> str:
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


def salvaged_text(found, where: str) -> str:
    if not found.salvaged:
        return ""
    rows = found.salvaged_rows
    return f"; salvaged {rows} {'row' if rows == 1 else 'rows'} from the log {where}"


def why_nothing_salvaged(data: bytes) -> str:
    # The valid-byte count comes once every dump line has verified.
    if read(data).valid_bytes is not None:
        return "every dump line verified; the error lies in the log itself"
    return "the run stopped before the log dump, whose rows cannot be converted without what failed"


def write_all(out: BinaryIO, chunks: list[bytes]) -> None:
    for chunk in chunks:
        out.write(chunk)
    out.flush()


def write_text(text: str) -> int:
    try:
        write_all(sys.stdout.buffer, [text.encode("ascii")])
    except OSError as problem:
        return fail(f"standard output: {reason(problem)}")
    return EXIT_OK


def main(argv: Optional[list[str]] = None) -> int:
    try:
        options = parse(sys.argv[1:] if argv is None else argv)
    except UsageError as problem:
        sys.stderr.write(f"klreport: {problem}\n{USAGE}")
        return EXIT_USAGE
    if options.help:
        return write_text(USAGE)
    if options.version:
        return write_text(f"klreport {__version__}\n")
    return report(options)


if __name__ == "__main__":
    status = main()
    try:
        sys.stdout.flush()
    except OSError:
        status = fail("standard output: write error") if status == EXIT_OK else status
    sys.exit(status)
