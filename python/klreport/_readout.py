"""The decoded log as Python objects, built from the library's record
callbacks: every item the reports show, as values instead of text."""

from __future__ import annotations

import ctypes
import datetime
import enum
import os
import sys
from typing import NamedTuple, Optional, Union

from . import _interrupts, _native
from ._native import lib
from ._runs import Anomaly, Code, Stop, Transcript, anomaly_of, decode, encode, flags_of, result_of, utc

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
    usv_h: Optional[float]  # dose rate in uSv/h as the report prints it ("%f"); None where it prints "NaN"
    calibration_set: int  # in force: 0 the first, 1 the second


class Event(NamedTuple):
    """An entry of the log that is not a data row."""

    kind: str  # one of the kinds above
    time: Optional[datetime.datetime]  # the time the report prints with it, UTC; None where it prints none
    text: str  # the CSV report's comment ("New timestamp", "CDS changed: 1", ...)
    row: int  # index in Readout.rows of the first row after it (len(rows) at the end of the log)
    value: Optional[int]  # seconds of an interval, number of a calibration set; else None


class Failure(NamedTuple):
    """Why the analysis stopped."""

    message: str  # as the report's "Error: " line gives it, or the overflow message
    line: int  # 1-based transcript line the analysis was reading
    stop: Union[Stop, int] = Stop.NONE  # its kind: Stop.EMPTY, Stop.NOT_TRANSCRIPT, ...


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
        self.rows: list[Row] = []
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

    def to_dataframe(self):
        """The rows as a pandas DataFrame with a UTC DatetimeIndex "time" and
        the columns pulses, interval, usv_h (NaN where the report prints
        "NaN") and calibration_set. Needs pandas."""
        try:
            import pandas
        except ImportError as problem:
            raise ImportError("Readout.to_dataframe() needs pandas, " + where_to_get_pandas()) from problem
        index = pandas.DatetimeIndex([row.time for row in self.rows], name="time", dtype="datetime64[ns, UTC]")
        nan = float("nan")
        return pandas.DataFrame(
            {
                "pulses": pandas.Series([row.pulses for row in self.rows], index=index, dtype="uint64"),
                "interval": pandas.Series([row.interval for row in self.rows], index=index, dtype="uint32"),
                "usv_h": pandas.Series(
                    [nan if row.usv_h is None else row.usv_h for row in self.rows], index=index, dtype="float64"
                ),
                "calibration_set": pandas.Series(
                    [row.calibration_set for row in self.rows], index=index, dtype="uint8"
                ),
            },
            index=index,
        )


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


def where_to_get_pandas() -> str:
    """Why pandas is not there and how to get it. A plain virtual environment
    does not see the system's packages, Debian's python3-pandas among them."""
    if sys.prefix == sys.base_prefix:
        return "which is not installed (Debian: apt-get install python3-pandas; or pip install pandas)"
    if sees_system_packages():
        return (
            "which neither this virtual environment nor the system has: install pandas in this virtual "
            "environment (pip install pandas), or on the system (Debian: apt-get install python3-pandas)"
        )
    return (
        "which this virtual environment does not have: install pandas in this virtual environment, "
        "or make it with --system-site-packages to use the system's (Debian: python3-pandas)"
    )


class _Collector:
    """Receives the record callbacks of one run into a Readout."""

    def __init__(self) -> None:
        self.readout = Readout()
        self.failure: Optional[BaseException] = None

    def guarded(self, handler):
        def call(_user, *args):
            if self.failure is not None:
                return
            try:
                handler(*args)
            except BaseException as problem:  # noqa: BLE001 - raised again after the run
                self.failure = problem

        return call

    def event(self, kind: str, text: str, time: Optional[int] = None, value: Optional[int] = None) -> None:
        when = None if time is None else utc(time)
        self.readout.events.append(Event(kind, when, text, len(self.readout.rows), value))

    def device(self, field: int, text, length: int) -> None:
        name = DEVICE_FIELDS[field] if 0 <= field < len(DEVICE_FIELDS) else f"field_{field}"
        self.readout.device[name] = decode(_native.text_of(text, length))

    def bad_data(self, kind: int, value: int) -> None:
        self.readout.bad_data.append(BadData(bad_data_kind(kind), value))

    def valid_bytes(self, count: int) -> None:
        self.readout.valid_bytes = count

    def row(self, address: int) -> None:
        time, pulses, interval, has_rate, usv_h, calibration_set = _native.ROW_LAYOUT.unpack(
            ctypes.string_at(address, _native.ROW_LAYOUT.size)
        )
        self.readout.rows.append(Row(utc(time), pulses, interval, usv_h if has_rate else None, calibration_set))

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

    def anomaly(self, address: int) -> None:
        fields = _native.ANOMALY_LAYOUT.unpack(ctypes.string_at(address, _native.ANOMALY_LAYOUT.size))
        self.readout.warnings.append(anomaly_of(*fields))

    def records(self) -> _native.RecordsStruct:
        records = _native.RecordsStruct()
        records.size = ctypes.sizeof(_native.RecordsStruct)
        for name, kind in _native.RecordsStruct._fields_[1:]:
            setattr(records, name, _native.callback(kind, self.guarded(getattr(self, name))))
        return records


def read(transcript: Transcript, salvage: bool = False) -> Readout:
    """Decodes the transcript into a Readout. A bad transcript is no
    exception: its result and error say what happened, and what was decoded
    before the analysis stopped is kept.

    salvage=True: a log dump garbled in one of its lines is decoded up to the
    last line that verified, instead of not at all (Readout.salvaged); the
    error is then that of the garbled line.

    Ctrl-C on the main thread is taken when the run has ended:
    KeyboardInterrupt, and no Readout."""
    data = encode(transcript)
    collector = _Collector()
    records = collector.records()
    found = _native.new_result()
    code = _interrupts.call(lambda: lib.klreport_read(data, len(data), flags_of(salvage), records, None, found))
    if collector.failure is not None:
        raise collector.failure
    result = result_of(code, found)
    readout = collector.readout
    readout.result = result.result
    readout.interval = result.interval
    readout.salvaged = result.salvaged
    readout.salvaged_rows = result.salvaged_rows
    if result.result != Code.OK:
        readout.error = Failure(result.message, result.line, result.stop)
    return readout
