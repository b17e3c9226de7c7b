"""Reports of a transcript: the CSV and text reports, the pre-check, and the
report text as the library delivers it."""

from __future__ import annotations

import codecs
import datetime
import enum
import warnings
from typing import Callable, NamedTuple, Optional, Union

from . import _interrupts, _native
from ._input import Transcript, transcript_bytes
from ._modes import BY_NAME, MODES
from ._native import lib


# The formats of report(), by the command's mode names, each with the
# encoding of its text: the CSV and text reports and the summary are 8-bit
# text that gives device texts as the transcript has them, each byte the
# Latin-1 character of that number; JSON Lines, the SVG plot and the HTML page
# are UTF-8; the pre-check's counts and the rows CSV are ASCII.
FORMATS = {mode.name: mode.encoding for mode in MODES}


class Code(enum.IntEnum):
    """The result of a run, as the library's driver gives it."""

    OK = _native.OK  # the whole log was decoded
    ANALYSIS_ERROR = _native.ANALYSIS_ERROR  # the analysis stopped; the report ends in an "Error: " line
    ROW_OVERFLOW = _native.ROW_OVERFLOW  # more than 2485 lines; the report is the overflow message
    COL_OVERFLOW = _native.COL_OVERFLOW  # a line longer than 122 characters; the report is the overflow message
    BUSY = _native.BUSY  # refused: started from inside a callback of a running run
    BAD_ARGUMENT = _native.BAD_ARGUMENT  # an unknown format or flag


class Stop(enum.IntEnum):
    """Where the analysis stopped, by klreport_stop: the kind of what the
    message says, for a program to act on. The name in lower case is the
    "stop" of the JSON Lines end object."""

    NONE = 0  # it did not stop: the whole log was decoded
    EMPTY = 1  # the transcript is empty: no byte at all (a NUL first is NOT_TRANSCRIPT)
    NOT_TRANSCRIPT = 2  # it has no "v" or "b" command line: not a readout transcript
    ROW_OVERFLOW = 3  # more than 2485 lines (Code.ROW_OVERFLOW)
    COL_OVERFLOW = 4  # a line longer than 122 characters (Code.COL_OVERFLOW)
    # The lines ran out ("end of dump reached") ...
    NO_VERSION = 5  # ... after a "v", before its version line
    NO_HARDWARE = 6  # ... before the answer to "h" (hardware information)
    NO_STATUS = 7  # ... before the answer to "s" (status)
    NO_CALIBRATION = 8  # ... before or inside the answer to "c" (calibration data)
    NO_DUMP = 9  # ... before or inside the answer to "b" (the log dump)
    # The version line ("parse_v: ").
    VERSION_LINE = 10  # the answer to "v" is not a whole version line
    # The calibration block.
    CAL_MODE = 11  # the mode line is not "KORVA-LINTE SoftCal gueltig"
    CAL_INVALID = 12  # the detector marks its calibration "ungueltig"
    CAL_HEADER = 13  # an item (V0 .. V5) of the calibration header is missing or malformed
    CAL_ADJUST = 14  # the header's adjust value is 80 or above FF
    CAL_ITEMS = 15  # the header announces more than 8 calibration data items
    CAL2_HEADER = 16  # the same as CAL_HEADER, of the second header ("parse_cdh1: ")
    CAL2_ITEMS = 17  # the same as CAL_ITEMS, of the second header
    # The log dump ("parse_prot: ").
    DUMP_HEADER = 18  # the line after "b" is not "KORVA-LINTE Protokoll"
    DUMP_BLANK_LINE = 19  # an addressed dump lacks the empty line after the header
    DUMPLINE5_LENGTH = 20  # an addressed dump line (dumpline5) is not 52 characters long
    DUMPLINE6_LENGTH = 21  # a dump line (dumpline6) is not 66 characters long
    DUMP_ADDRESS = 22  # an addressed dump line does not carry the next address
    DUMP_CHECKSUM = 23  # a dump line's checksum does not match its bytes
    LOG_POINTER = 24  # the log pointer (address 0x020) lies outside 0x100 to 0x7FF
    LOG_RECORD = 25  # a record of the verified log cannot be decoded


def stop_kind(stop: int) -> Union[Stop, int]:
    try:
        return Stop(stop)
    except ValueError:
        return stop


class CutWarning(UserWarning):
    """A CSV or text report reached its limit of 4194175 characters and was
    cut: it lacks the log from Result.cut_line on. JSON Lines and read() have
    no limit."""


class BusyError(RuntimeError):
    """A run was refused because another run is in progress on this thread:
    it was started from inside a sink or record callback of that run."""


class Precheck(NamedTuple):
    result: Code
    rows: int  # data rows with a dose rate
    interval: int  # logging interval last announced, in seconds (0: logging stopped)


# Kinds of Anomaly, the "kind" of an entry of the JSON Lines "warnings", in
# the order of klreport_anomaly_kind (from 1).
CLOCK_BACKWARDS = "clock_backwards"  # a row starts before the row before it ended
CLOCK_UNSET = "clock_unset"  # a row before any timestamp of the log: its time counts from 1970-01-01
ANOMALY_KINDS = (CLOCK_BACKWARDS, CLOCK_UNSET)


class Anomaly(NamedTuple):
    """A clock anomaly at one row of the log. It is no error: the log decodes
    whole, but its times are not what they seem."""

    kind: str  # CLOCK_BACKWARDS or CLOCK_UNSET
    row: int  # index in Readout.rows of the row it concerns
    time: datetime.datetime  # that row's end, UTC
    # CLOCK_BACKWARDS: seconds by which the row's start lies before the end of
    # the row before it; CLOCK_UNSET: 0 (the true time is unknown).
    seconds: int


def utc(seconds: int) -> datetime.datetime:
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def anomaly_of(kind: int, row: int, time: int, seconds: int) -> Anomaly:
    name = ANOMALY_KINDS[kind - 1] if 1 <= kind <= len(ANOMALY_KINDS) else f"anomaly_{kind}"
    return Anomaly(name, row, utc(time), seconds)


def first_anomaly(found: _native.AnomalyStruct) -> Optional[Anomaly]:
    return anomaly_of(found.kind, found.row, found.time, found.seconds) if found.kind else None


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
    # When cut: the 1-based transcript line of the first item the report
    # lacks (for a log record the dump line of its first byte); else 0.
    cut_line: int = 0
    stop: Union[Stop, int] = Stop.NONE  # an int only for a kind this package does not know
    # Clock anomalies of the log (no errors: the log decodes whole): the count
    # of rows of each kind and the first of them (None when there is none).
    clock_backwards: int = 0
    clock_unset: int = 0
    first_clock_backwards: Optional[Anomaly] = None
    first_clock_unset: Optional[Anomaly] = None
    # The log's rows, with or without a dose rate, and the ends of the first
    # and the last of them (None when there is none).
    log_rows: int = 0
    first_time: Optional[datetime.datetime] = None
    last_time: Optional[datetime.datetime] = None
    serial: str = ""  # the serial number as the text report shows it; "" when the run did not reach it


def encode(transcript: Transcript) -> bytes:
    """The transcript's bytes, as transcript_bytes (_input.py) reads them."""
    return transcript_bytes(transcript)[0]


def decode(text: bytes) -> str:
    return text.decode("latin-1")


def _mode(fmt: str):
    try:
        return BY_NAME[fmt]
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
        found.cut_line,
        stop_kind(found.stop),
        found.clock_backwards,
        found.clock_unset,
        first_anomaly(found.first_clock_backwards),
        first_anomaly(found.first_clock_unset),
        found.log_rows,
        utc(found.first_time) if found.log_rows else None,
        utc(found.last_time) if found.log_rows else None,
        decode(found.serial),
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
    delivery to it and is raised again when the run has ended. Ctrl-C on the
    main thread is taken when the run has ended: KeyboardInterrupt, and no
    result.

    salvage=True: a log dump garbled in one of its lines is decoded up to the
    last line that verified, instead of not at all; the report then holds
    those rows and ends in the error line of the garbled one."""
    take = None if sink is None else lambda text, length: sink(_native.text_of(text, length))
    return _run(transcript, fmt, take, salvage)


def _run(
    transcript: Transcript, fmt: str, take: Optional[Callable[[object, int], object]], salvage: bool
) -> Result:
    """run(), with each piece handed to take(pointer, length) while the
    library's buffer holds it."""
    data = encode(transcript)
    fmt_code = _mode(fmt).format
    failure: list[BaseException] = []

    def deliver(_user, text, length):
        if failure:
            return
        try:
            take(text, length)
        except BaseException as problem:  # noqa: BLE001 - raised again after the run
            failure.append(problem)

    c_sink = _native.callback(_native.SINK, deliver) if take is not None else _native.SINK()
    found = _native.new_result()
    code = _interrupts.call(
        lambda: lib.klreport_report(data, len(data), fmt_code, flags_of(salvage), c_sink, None, found)
    )
    if failure:
        raise failure[0]
    return result_of(code, found)


def report(transcript: Transcript, fmt: str = "csv", salvage: bool = False) -> str:
    """The report of the transcript in `fmt`, one of the klreport command's
    mode names, byte for byte the command's output decoded as FORMATS gives:

      "csv"      the CSV report, CR LF line ends kept (Latin-1)
      "text"     the formatted-text report, CR LF line ends kept (Latin-1)
      "check"    the pre-check's lines "result: ", "rows: ", "interval: "
                 (ASCII; precheck() gives the numbers; "precheck" also works)
      "json"     JSON Lines: the device, every row and event, the end (UTF-8)
      "summary"  the few numbers that sum the log up (Latin-1)
      "svg"      the SVG plot of the dose rate over time (UTF-8)
      "html"     the HTML page: device, summary, plot, events, rows (UTF-8)
      "rows"     the rows CSV: plain CSV, LF line ends, one line per data
                 row, header time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set
                 (ASCII; pandas.read_csv(io.StringIO(text),
                 parse_dates=["time"]) types every column)

    A bad
    transcript gives its report all the same (the CSV and text reports end
    in its "Error: " line or are an overflow message). salvage as for run().

    A CSV or text report that reached its limit of 4194175 characters comes
    back cut, as the library cut it, with a CutWarning; run() gives where."""
    mode = _mode(fmt)
    if mode.format == _native.PRECHECK:
        return check_text(precheck(transcript, salvage))
    # Each piece decoded straight from the library's buffer: the report's
    # text is copied once, into its str, and a UTF-8 sequence that a chunk
    # cuts is completed by the next one.
    decoder = codecs.getincrementaldecoder(mode.encoding)()
    pieces: list[str] = []

    def take(text, length: int) -> None:
        pieces.append(decoder.decode(_native.view_of(text, length)))

    found = _run(transcript, fmt, take, salvage)
    pieces.append(decoder.decode(b"", final=True))
    if found.cut:
        warnings.warn(cut_text(found), CutWarning, stacklevel=2)
    return "".join(pieces)


def cut_text(found: Result) -> str:
    lacks = f": it lacks the log from line {found.cut_line} on" if found.cut_line else ""
    return (
        f"klreport: the report was cut at {_native.MAX_REPORT_CHARS} characters{lacks};"
        " report(..., 'json') and read() have no limit"
    )


def check_text(check: Precheck) -> str:
    """The pre-check as the command's --check prints it."""
    return f"result: {check.result:d}\nrows: {check.rows}\ninterval: {check.interval}\n"


def precheck(transcript: Transcript, salvage: bool = False) -> Precheck:
    """The pre-check: the result, the number of data rows with a dose rate
    and the logging interval last announced. salvage as for run()."""
    found = run(transcript, "precheck", salvage=salvage)
    return Precheck(found.result, found.rows, found.interval)
