"""Reports of a transcript: the CSV and text reports, the pre-check, and the
report text as the library delivers it."""

from __future__ import annotations

import enum
from typing import Callable, NamedTuple, Optional, Union

from . import _native
from ._native import lib

Transcript = Union[bytes, bytearray, memoryview, str]

FORMATS = {
    "csv": 0,
    "text": 1,
    "precheck": 3,
    "json": 16,
    "summary": 17,
    "svg": 18,
    "html": 19,
}


class Code(enum.IntEnum):
    """The result of a run, as the library's driver gives it."""

    OK = _native.OK  # the whole log was decoded
    ANALYSIS_ERROR = _native.ANALYSIS_ERROR  # the analysis stopped; the report ends in an "Error: " line
    ROW_OVERFLOW = _native.ROW_OVERFLOW  # more than 2485 lines; the report is the overflow message
    COL_OVERFLOW = _native.COL_OVERFLOW  # a line longer than 122 characters; the report is the overflow message
    BUSY = _native.BUSY  # refused: started from inside a callback of a running run
    BAD_ARGUMENT = _native.BAD_ARGUMENT  # an unknown format or flag


class BusyError(RuntimeError):
    """A run was refused because another run is in progress on this thread:
    it was started from inside a sink or record callback of that run."""


class Precheck(NamedTuple):
    result: Code
    rows: int  # data rows with a dose rate
    interval: int  # logging interval last announced, in seconds (0: logging stopped)


class Result(NamedTuple):
    """What a run found, as the library's result gives it."""

    result: Code
    rows: int  # data rows with a dose rate
    interval: int  # logging interval last announced, in seconds
    line: int  # 1-based transcript line where the analysis stopped; 0 when it did not stop
    cut: bool  # the report reached its limit of 4194175 characters and was cut
    message: str  # the analyser's message without "Error: ", the overflow message, or ""
    # A salvaging run whose dump failed in a line (the one at `line`): the log
    # was decoded up to the last line before it that verified, giving
    # salvaged_rows data rows (with or without a dose rate).
    salvaged: bool = False
    salvaged_rows: int = 0


def encode(transcript: Transcript) -> bytes:
    """The transcript as the 8-bit text the library reads: bytes as they are,
    str as Latin-1, so that every character U+0000 to U+00FF is one byte."""
    if isinstance(transcript, str):
        try:
            return transcript.encode("latin-1")
        except UnicodeEncodeError as problem:
            bad = transcript[problem.start]
            raise ValueError(
                f"the transcript holds {bad!r} (U+{ord(bad):04X}) at position {problem.start}, "
                "which is not Latin-1 text; pass the bytes as the host recorded them instead"
            ) from None
    if isinstance(transcript, (bytes, bytearray, memoryview)):
        return bytes(transcript)
    raise TypeError(f"a transcript is bytes or str, not {type(transcript).__name__}")


def decode(text: bytes) -> str:
    return text.decode("latin-1")


def _format_code(fmt: str) -> int:
    try:
        return FORMATS[fmt]
    except (KeyError, TypeError):
        raise ValueError(f"unknown report format {fmt!r}; one of: {', '.join(FORMATS)}") from None


def result_of(code: int, found: _native.ResultStruct) -> Result:
    """Raises BusyError for a refused run; ValueError for an argument the
    library did not take."""
    if code == _native.BUSY:
        raise BusyError("klreport: another run is in progress (this call came from inside one of its callbacks)")
    if code == _native.BAD_ARGUMENT:
        raise ValueError(f"klreport: the library refused the run: {decode(found.message)}")
    return Result(
        Code(code),
        found.rows,
        found.interval,
        found.line,
        bool(found.cut),
        decode(found.message),
        bool(found.salvaged),
        found.salvaged_rows,
    )


def flags_of(salvage: bool) -> int:
    return _native.SALVAGE if salvage else 0


def run(
    transcript: Transcript,
    fmt: str = "csv",
    sink: Optional[Callable[[bytes], object]] = None,
    salvage: bool = False,
) -> Result:
    """Runs one report of `fmt` and hands its text to `sink` piece by piece,
    as bytes, as the library delivers it (sink None: the text is dropped).
    Returns what the run found. An exception raised by `sink` ends the
    delivery to it and is raised again when the run has ended.

    salvage=True: a log dump garbled in one of its lines is decoded up to the
    last line that verified, instead of not at all; the report then holds
    those rows and ends in the error line of the garbled one."""
    data = encode(transcript)
    fmt_code = _format_code(fmt)
    failure: list[BaseException] = []

    def deliver(_user, text, length):
        if failure:
            return
        try:
            sink(_native.text_of(text, length))
        except BaseException as problem:  # noqa: BLE001 - raised again after the run
            failure.append(problem)

    c_sink = _native.SINK(deliver) if sink is not None else _native.SINK()
    found = _native.new_result()
    code = lib.klreport_report(data, len(data), fmt_code, flags_of(salvage), c_sink, None, found)
    if failure:
        raise failure[0]
    return result_of(code, found)


def report(transcript: Transcript, fmt: str = "csv", salvage: bool = False) -> str:
    """The CSV report (fmt="csv") or the formatted-text report (fmt="text")
    of the transcript, byte for byte the library's text decoded as Latin-1,
    CR LF line ends kept. A bad transcript gives its report all the same,
    ending in its "Error: " line or being an overflow message. salvage as
    for run()."""
    pieces: list[bytes] = []
    run(transcript, fmt, pieces.append, salvage)
    return decode(b"".join(pieces))


def precheck(transcript: Transcript, salvage: bool = False) -> Precheck:
    """The pre-check: the result, the number of data rows with a dose rate
    and the logging interval last announced. salvage as for run()."""
    found = run(transcript, "precheck", salvage=salvage)
    return Precheck(found.result, found.rows, found.interval)
