"""The decoded log as Python objects, built from the items the library
stores in bulk: every item the reports show, as values instead of text."""

from __future__ import annotations

import array
import ctypes
import datetime
import enum
import math
import os
import sys
from typing import Any, Iterator, List, NamedTuple, Optional, Sequence, Union, overload

from . import _interrupts, _native
from ._input import Transcript, transcript_bytes
from ._native import lib
from ._runs import Anomaly, Code, Result, Stop, anomaly_of, decode, flags_of, result_of, utc

# Keys of Readout.device, in the order of klreport_device_field: the keys of
# the JSON Lines "device" object.
DEVICE_FIELDS = (
    "analyser",  # the analyser's identification, the first line of a text report
    "dump_info",  # the version line as the detector sent it
    "firmware",
    "tube",  # tube the firmware is built for
    "device_type",
    "flags",
    "serial",
    "dump_date",
    "dump_time",
    "hw_info",  # CPU and hardware revision
    "status",  # battery and temperature status
    "calibration_tube",  # tube of the calibration in use
)

# Kinds of Event, the "kind" of a JSON Lines event, each with the comment the
# CSV report gives it. An interval change has no CSV row; its text is the
# text report's.
NEW_TIMESTAMP = "new_timestamp"
OOB_INTERVAL = "oob_interval"
DOSE_RATE_OVERFLOW = "dose_rate_overflow"
DOSE_ALARM = "dose_alarm"
DOSE_RATE_ALARM = "dose_rate_alarm"
CALIBRATION_SET = "calibration_set"  # the log changed to another calibration set
INTERVAL = "interval"  # the logging interval was changed, or logging stopped


class Row(NamedTuple):
    """One logging interval."""

    time: datetime.datetime  # end of the interval, UTC
    pulses: int
    interval: int  # seconds
    # Dose rate in uSv/h: the JSON Lines' number, the shortest decimal that
    # reads back to the library's float (0.10146904; the CSV report prints
    # it with six decimals); None where the reports print "NaN".
    usv_h: Optional[float]
    calibration_set: int  # in force: 0 the first, 1 the second


class Event(NamedTuple):
    """An entry of the log that is not a data row."""

    kind: str  # one of the kinds above
    time: Optional[datetime.datetime]  # the time the report prints with it, UTC; None where it prints none
    text: str  # the CSV report's comment ("New timestamp", "CDS changed: 1", ...)
    row: int  # index in Readout.rows of the first row after it (len(rows) at the end of the log)
    value: Optional[int]  # seconds of an interval, number of a calibration set; else None


class Failure(NamedTuple):
    """Why the analysis stopped. str() of it reads as the klreport command's
    message on standard error, with the hint on a line of its own."""

    message: str  # as the report's "Error: " line gives it, or the overflow message
    # 1-based transcript line the analysis was reading: the line it could not
    # read on; for "end of dump reached" the last line, after which the
    # transcript ended, and 0 for a transcript without a line end (an empty
    # one too); for an overflow the line that overflowed.
    line: int
    stop: Union[Stop, int] = Stop.NONE  # its kind: Stop.EMPTY, Stop.NOT_TRANSCRIPT, ...
    hint: str = ""  # the command's hint: what the stop means and what to do; "" where it has none
    file: str = "<transcript>"  # the path or file name read, as the messages give it
    salvaged_rows: Optional[int] = None  # read(..., salvage=True) of a garbled dump: the rows decoded before it

    def __str__(self) -> str:
        text = "klreport: " + self._where_and_why()
        return text + ("\nklreport: hint: " + self.hint if self.hint else "")

    def _where_and_why(self) -> str:
        if self.stop == Stop.ROW_OVERFLOW:
            return f"{self.file}: more than {_native.MAX_LINES} lines"
        if self.stop == Stop.COL_OVERFLOW:
            return (
                f"{self.file}:{self.line}: line longer than {_native.MAX_LINE_CHARS} characters "
                "(the most a transcript line may have)"
            )
        if self.stop in (Stop.EMPTY, Stop.NOT_TRANSCRIPT):
            why = "it is empty" if self.stop == Stop.EMPTY else 'it has no "v" or "b" command line'
            return f"{self.file}: not a readout transcript: {why}"
        if self.message == END_OF_DUMP:
            if self.line == 0:
                return f"{self.file}: the transcript ended before its first line end ({END_OF_DUMP})"
            return (
                f"{self.file}:{self.line}: the transcript ended after line {self.line} ({END_OF_DUMP})"
                + self._salvaged("up to this line")
            )
        return f"{self.file}:{self.line}: {self.message}" + self._salvaged("before this line")

    def _salvaged(self, where: str) -> str:
        if self.salvaged_rows is None:
            return ""
        rows = f"{self.salvaged_rows} row" + ("" if self.salvaged_rows == 1 else "s")
        return f"; salvaged {rows} from the log {where}"


END_OF_DUMP = "end of dump reached"


class BadDataKind(enum.IntEnum):
    """What was bad, by klreport_bad_data; the name in lower case is the
    "data" of the JSON Lines "bad_data" event."""

    SERIAL = 1
    TIME = 2
    DATE = 3
    TUBE = 4
    DEVICE_TYPE = 5
    FLAGS = 6
    FLAGS_BYTE1 = 7
    FLAGS_BYTE2 = 8


class BadData(NamedTuple):
    """A value the analysis carried on without; the report shows "unknown"
    or a replacement for it."""

    kind: Union[BadDataKind, int]  # an int only for a kind this package does not know
    value: int


def bad_data_kind(kind: int) -> Union[BadDataKind, int]:
    try:
        return BadDataKind(kind)
    except ValueError:
        return kind


class Columns:
    """The rows as the library stored them, one array per column, all in one
    zeroed buffer: time (int64 UTC seconds, the end of each interval),
    pulses (uint64), usv_h (float64, NaN without a rate), interval (uint32
    seconds) and calibration_set (uint8), each a memoryview of its type."""

    __slots__ = ("buffer", "rows", "time", "pulses", "usv_h", "interval", "calibration_set")
    # (column, type code, bytes per row), widest first so that each is aligned
    LAYOUT = (("time", "q", 8), ("pulses", "Q", 8), ("usv_h", "d", 8), ("interval", "I", 4), ("calibration_set", "B", 1))
    ROW_BYTES = sum(size for _, _, size in LAYOUT)

    def __init__(self, rows: int, buffer: Optional[bytearray] = None) -> None:
        self.buffer = bytearray(self.ROW_BYTES * rows) if buffer is None else buffer
        self.rows = rows
        view = memoryview(self.buffer)
        start = 0
        for name, code, size in self.LAYOUT:
            setattr(self, name, view[start : start + size * rows].cast(code))
            start += size * rows

    def struct(self) -> _native.ColumnsStruct:
        columns = _native.ColumnsStruct()
        columns.size = ctypes.sizeof(_native.ColumnsStruct)
        columns.capacity = self.rows
        base = ctypes.addressof(ctypes.c_char.from_buffer(self.buffer)) if self.rows else 0
        start = 0
        for name, _, size in self.LAYOUT:
            setattr(columns, name, base + start if self.rows else None)
            start += size * self.rows
        return columns

    def keep(self, rows: int) -> None:
        """Keeps the first `rows` of each column."""
        for name, _, _ in self.LAYOUT:
            setattr(self, name, getattr(self, name)[:rows])

    def __reduce__(self):
        # A memoryview does not pickle: the kept rows as a buffer of their own.
        kept = Columns(len(self.time))
        for name, _, _ in self.LAYOUT:
            getattr(kept, name)[:] = getattr(self, name)
        return (Columns, (kept.rows, kept.buffer))


class Rows(Sequence[Row]):
    """Readout.rows: the rows of the log as a sequence of Row, made when they
    are asked for from the columns the library filled in bulk. It compares
    equal to any sequence of the same rows."""

    __slots__ = ("columns",)

    def __init__(self, columns: Columns) -> None:
        self.columns = columns

    def __len__(self) -> int:
        return len(self.columns.time)

    def row(self, i: int) -> Row:
        c = self.columns
        rate = c.usv_h[i]
        return Row(utc(c.time[i]), c.pulses[i], c.interval[i], None if math.isnan(rate) else rate, c.calibration_set[i])

    @overload
    def __getitem__(self, index: int) -> Row: ...

    @overload
    def __getitem__(self, index: slice) -> List[Row]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[Row, List[Row]]:
        if isinstance(index, slice):
            return [self.row(i) for i in range(*index.indices(len(self)))]
        n = len(self)
        i = index.__index__()
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("row index out of range")
        return self.row(i)

    def __iter__(self) -> Iterator[Row]:
        return map(self.row, range(len(self)))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Sequence) or isinstance(other, (str, bytes)):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"<Rows: {len(self)} rows>"


class Readout:
    """What the analysis found in a transcript."""

    __slots__ = (
        "result",
        "error",
        "device",
        "valid_bytes",
        "rows",
        "events",
        "interval",
        "bad_data",
        "salvaged",
        "salvaged_rows",
        "warnings",
    )

    def __init__(self) -> None:
        self.result: Code = Code.OK
        self.error: Optional[Failure] = None
        self.device: dict[str, str] = {}
        self.valid_bytes: Optional[int] = None  # None when the dump was not reached
        self.rows: Rows = Rows(Columns(0))
        self.events: list[Event] = []
        self.interval: int = 0  # logging interval last announced, in seconds (0: none, or stopped)
        self.bad_data: list[BadData] = []
        # read(..., salvage=True) of a dump that failed in a line (error.line):
        # the rows come from the lines before it that verified.
        self.salvaged: bool = False
        self.salvaged_rows: int = 0  # data rows so decoded, with or without a dose rate
        self.warnings: list[Anomaly] = []  # the clock anomalies, in the order of their rows

    def __repr__(self) -> str:
        return (
            f"<Readout {self.result.name}: {len(self.rows)} rows, {len(self.events)} events, "
            f"interval {self.interval} s, error {self.error!r}{', salvaged' if self.salvaged else ''}"
            f"{f', {len(self.warnings)} warnings' if self.warnings else ''}>"
        )

    def to_dataframe(self) -> Any:
        """The rows as a pandas DataFrame with a UTC DatetimeIndex "time" and
        the columns pulses (uint64), interval (uint32, seconds), usv_h
        (float64, the JSON Lines' numbers, NaN where the reports print
        "NaN") and calibration_set (uint8). Built from the library's columns
        in one step each. Needs pandas (and so numpy)."""
        pandas, numpy = data_frame_modules("Readout.to_dataframe()")
        c = self.rows.columns
        seconds = numpy.frombuffer(c.time, dtype=numpy.int64)
        index = pandas.DatetimeIndex(seconds.astype("datetime64[s]").astype("datetime64[ns]"), name="time")
        return pandas.DataFrame(
            {
                "pulses": numpy.frombuffer(c.pulses, dtype=numpy.uint64),
                "interval": numpy.frombuffer(c.interval, dtype=numpy.uint32),
                "usv_h": numpy.frombuffer(c.usv_h, dtype=numpy.float64),
                "calibration_set": numpy.frombuffer(c.calibration_set, dtype=numpy.uint8),
            },
            index=index.tz_localize("UTC"),
            copy=True,
        )

    def events_dataframe(self) -> Any:
        """The events as a pandas DataFrame, one row each in the order of
        the log: kind, time (UTC, NaT where the report prints none), text,
        row (the index in rows of the row after it) and value (nullable
        Int64: the seconds of an interval, the number of a calibration set).
        Needs pandas."""
        pandas, _ = data_frame_modules("Readout.events_dataframe()")
        events = self.events
        return pandas.DataFrame(
            {
                "kind": pandas.Series([e.kind for e in events], dtype="object"),
                "time": pandas.to_datetime([e.time for e in events], utc=True),
                "text": pandas.Series([e.text for e in events], dtype="object"),
                "row": pandas.Series([e.row for e in events], dtype="int64"),
                "value": pandas.array([e.value for e in events], dtype="Int64"),
            }
        )


def data_frame_modules(caller: str) -> Any:
    """pandas and numpy, or an ImportError that says why they are missing."""
    try:
        import numpy
        import pandas
    except ImportError as problem:
        raise ImportError(f"{caller} needs pandas, " + where_to_get_pandas()) from problem
    return pandas, numpy


def sees_system_packages() -> bool:
    """Whether this virtual environment was made with --system-site-packages."""
    try:
        with open(os.path.join(sys.prefix, "pyvenv.cfg"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.partition("=")
                if key.strip() == "include-system-site-packages":
                    return value.strip().lower() == "true"
    except OSError:
        pass
    return False


# Where Debian's python3-pandas is, for Debian's own interpreter alone.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
DEBIAN_PREFIX = "/usr"


def where_to_get_pandas() -> str:
    """Why pandas cannot be imported here and what to do. Debian's
    python3-pandas serves Debian's interpreter, /usr/bin/python3, and the
    virtual environments made from it with --system-site-packages; another
    interpreter (a pyenv or conda python3 first in PATH), or a venv made from
    one, does not see it even when it is installed."""
    debian_has_it = os.path.isdir(os.path.join(DEBIAN_PACKAGES, "pandas"))
    in_venv = sys.prefix != sys.base_prefix
    if debian_has_it and os.path.realpath(sys.base_prefix) != DEBIAN_PREFIX:
        made = "a virtual environment of " if in_venv else ""
        return (
            f"which Debian's python3-pandas has, but for /usr/bin/python3: this is {made}the Python in "
            f"{sys.base_prefix}, which does not see it. Use /usr/bin/python3, or make the virtual environment "
            "with /usr/bin/python3 -m venv --system-site-packages"
        )
    if in_venv and not sees_system_packages():
        return (
            "which this virtual environment does not have: install pandas in this virtual environment, "
            "or make it with --system-site-packages to use the system's (Debian: python3-pandas)"
        )
    if debian_has_it:
        return "which is installed (Debian's python3-pandas) but failed to import: see the error above"
    if in_venv:
        return (
            "which neither this virtual environment nor the system has: install pandas in this virtual "
            "environment (pip install pandas), or on the system (Debian: apt-get install python3-pandas)"
        )
    return "which is not installed (Debian: apt-get install python3-pandas; or pip install pandas)"


class Bulk:
    """The arrays a run stores the items other than rows into: the items,
    the clock anomalies and the device texts, each a zeroed buffer with room
    for `items`, `anomalies` and `texts` (bytes)."""

    __slots__ = ("items", "anomalies", "texts")

    def __init__(self, items: int, anomalies: int, texts: int) -> None:
        self.items = bytearray(_native.ITEM_LAYOUT.size * items)
        self.anomalies = bytearray(_native.ANOMALY_LAYOUT.size * anomalies)
        self.texts = bytearray(texts)

    def into(self, columns: _native.ColumnsStruct) -> None:
        for array, capacity, buffer, size in (
            ("items", "item_capacity", self.items, _native.ITEM_LAYOUT.size),
            ("anomalies", "anomaly_capacity", self.anomalies, _native.ANOMALY_LAYOUT.size),
            ("texts", "text_capacity", self.texts, 1),
        ):
            setattr(columns, capacity, len(buffer) // size)
            setattr(columns, array, ctypes.addressof(ctypes.c_char.from_buffer(buffer)))


class Room(NamedTuple):
    """What a run's arrays have room for."""

    rows: int
    items: int
    anomalies: int
    texts: int

    @staticmethod
    def guess(length: int) -> "Room":
        # A row or an event takes two log bytes or more, and a log byte two
        # hex digits of the transcript: no log has more rows. Events are
        # rare beside the rows, and so are clock anomalies; the twelve device
        # texts are each a part of a transcript line. A log with more of
        # them than guessed is read again with room for them all.
        return Room(length // 4 + 16, 64 + length // 128, 16 + length // 1024, 4096)

    @staticmethod
    def needed(columns: _native.ColumnsStruct) -> "Room":
        return Room(columns.count, columns.item_count, columns.anomaly_count, columns.text_count)

    def holds(self, other: "Room") -> bool:
        return all(mine >= theirs for mine, theirs in zip(self, other))


class _Collector:
    """Builds a Readout from the items of one run, in their order."""

    def __init__(self) -> None:
        self.readout = Readout()
        self.row = 0  # the rows of the log before the item at hand

    def event(self, kind: str, text: str, time: Optional[int] = None, value: Optional[int] = None) -> None:
        when = None if time is None else utc(time)
        self.readout.events.append(Event(kind, when, text, self.row, value))

    def device(self, field: int, text: bytes) -> None:
        name = DEVICE_FIELDS[field] if 0 <= field < len(DEVICE_FIELDS) else f"field_{field}"
        self.readout.device[name] = decode(text)

    def bad_data(self, kind: int, value: int) -> None:
        self.readout.bad_data.append(BadData(bad_data_kind(kind), value))

    def valid_bytes(self, count: int) -> None:
        self.readout.valid_bytes = count

    def interval_changed(self, seconds: int) -> None:
        text = f"Protocol interval now {seconds} sec" if seconds else "Protocol has been stopped"
        self.event(INTERVAL, text, value=seconds)

    def new_timestamp(self, time: int) -> None:
        self.event(NEW_TIMESTAMP, "New timestamp", time)

    def oob_interval(self, time: int, seconds: int) -> None:
        self.event(OOB_INTERVAL, f"OOB protocol interval of {seconds} sec", time + seconds, seconds)

    def dose_rate_overflow(self) -> None:
        self.event(DOSE_RATE_OVERFLOW, "dH/dt overflowed")

    def dose_alarm(self) -> None:
        self.event(DOSE_ALARM, "H alarm fired")

    def dose_rate_alarm(self) -> None:
        self.event(DOSE_RATE_ALARM, "dH/dt alarm fired")

    def cds_changed(self, cds: int) -> None:
        self.event(CALIBRATION_SET, f"CDS changed: {cds}", value=cds)

    def handlers(self) -> list:
        """Indexed by klreport_item kind: a handler of (time, value, detail,
        text) for each kind this package knows, None for the others."""
        by_kind = {
            _native.ITEM_DEVICE: lambda time, value, detail, text: self.device(value, text),
            _native.ITEM_BAD_DATA: lambda time, value, detail, text: self.bad_data(detail, value),
            _native.ITEM_VALID_BYTES: lambda time, value, detail, text: self.valid_bytes(value),
            _native.ITEM_INTERVAL_CHANGED: lambda time, value, detail, text: self.interval_changed(value),
            _native.ITEM_NEW_TIMESTAMP: lambda time, value, detail, text: self.new_timestamp(time),
            _native.ITEM_OOB_INTERVAL: lambda time, value, detail, text: self.oob_interval(time, value),
            _native.ITEM_DOSE_RATE_OVERFLOW: lambda time, value, detail, text: self.dose_rate_overflow(),
            _native.ITEM_DOSE_ALARM: lambda time, value, detail, text: self.dose_alarm(),
            _native.ITEM_DOSE_RATE_ALARM: lambda time, value, detail, text: self.dose_rate_alarm(),
            _native.ITEM_CDS_CHANGED: lambda time, value, detail, text: self.cds_changed(value),
        }
        return [by_kind.get(kind) for kind in range(max(by_kind) + 1)]

    def take(self, bulk: Bulk, columns: _native.ColumnsStruct) -> None:
        """The items and anomalies the run stored, in their order; an item of
        a kind this package does not know (of a newer library) is left out."""
        texts = bytes(bulk.texts[: columns.text_count])
        items = memoryview(bulk.items)[: _native.ITEM_LAYOUT.size * columns.item_count]
        handlers = self.handlers()
        for kind, row, time, value, detail, text, length in _native.ITEM_LAYOUT.iter_unpack(items):
            handler = handlers[kind] if 0 <= kind < len(handlers) else None
            if handler is not None:
                self.row = row
                handler(time, value, detail, texts[text : text + length] if length else b"")
        anomalies = memoryview(bulk.anomalies)[: _native.ANOMALY_LAYOUT.size * columns.anomaly_count]
        self.readout.warnings = [anomaly_of(*fields) for fields in _native.ANOMALY_LAYOUT.iter_unpack(anomalies)]


def read(transcript: Transcript, salvage: bool = False) -> Readout:
    """Decodes the transcript into a Readout.

    The transcript is
      - bytes, bytearray or memoryview: the transcript itself, as the host
        recorded it;
      - an os.PathLike (pathlib.Path): the file at that path;
      - a binary file object (open(..., "rb"), io.BytesIO): what it reads;
      - a str: transcript text, read as Latin-1, when it holds a "\\n", a
        "\\r" or a NUL, is empty, or is longer than a path can be; else the
        path of a file (no transcript without a line end can be decoded).
    A path that names no file raises FileNotFoundError.

    A bad transcript is no exception: Readout.result and Readout.error say
    what happened (error is a Failure: its message, line, stop kind, the
    command's hint, and a str() that reads as the command's message), and
    what was decoded before the analysis stopped is kept.

    salvage=True: a log dump garbled in one of its lines is decoded up to the
    last line that verified, instead of not at all (Readout.salvaged); the
    error is then that of the garbled line.

    Every item comes from the library in bulk, into arrays, with no call
    back into Python during the run: the run holds the interpreter's lock
    for nothing, and read() on several threads runs in parallel.
    Readout.rows is a sequence over the rows' columns, Readout.to_dataframe()
    a frame of them. Ctrl-C on the main thread is taken when the run has
    ended: KeyboardInterrupt, and no Readout."""
    data, name = transcript_bytes(transcript)
    room = Room.guess(len(data))
    while True:
        columns = Columns(room.rows)
        bulk = Bulk(room.items, room.anomalies, room.texts)
        found, code, stored = read_into(columns, bulk, data, salvage)
        needed = Room.needed(stored)
        if room.holds(needed):
            break
        room = Room(*(max(mine, theirs) for mine, theirs in zip(room, needed)))
    columns.keep(stored.count)
    collector = _Collector()
    collector.take(bulk, stored)
    result = result_of(code, found)
    readout = collector.readout
    readout.rows = Rows(columns)
    readout.result = result.result
    readout.interval = result.interval
    readout.salvaged = result.salvaged
    readout.salvaged_rows = result.salvaged_rows
    if result.result != Code.OK:
        readout.error = failure_of(result, found, name)
    return readout


def read_into(columns: Columns, bulk: Bulk, data: bytes, salvage: bool):
    """One run into the arrays: its result, its code and the columns struct
    with the counts."""
    stored = columns.struct()
    bulk.into(stored)
    found = _native.new_result()
    code = _interrupts.call(
        lambda: lib.klreport_read_columns(data, len(data), flags_of(salvage), stored, None, None, found)
    )
    return found, code, stored


def hint_of(found: _native.ResultStruct) -> str:
    """The command's hint for the stop of the run that left `found`."""
    buffer = ctypes.create_string_buffer(_native.HINT_CAPACITY)
    lib.klreport_hint(found, buffer, len(buffer))
    return decode(buffer.value)


def failure_of(result: Result, found: _native.ResultStruct, name: str) -> Failure:
    salvaged_rows = result.salvaged_rows if result.salvaged else None
    return Failure(result.message, result.line, result.stop, hint_of(found), name, salvaged_rows)
