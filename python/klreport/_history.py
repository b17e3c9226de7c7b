"""The history of many readouts in one store, from Python.

    history = klreport.History("history.db")      # or "postgresql://..."
    history.import_files(["archive"])
    history.devices()                              # a DataFrame, one row per device
    history.rows(every="day")                      # a DataFrame per day

History drives the klreport command (``klreport --db=DB``): the stores and
the merge live in the command and its history component, not in the library
this package loads through ctypes, so the command is the one implementation
of import, timelines and forgetting, for SQLite and PostgreSQL alike. The
command is found in $KLREPORT_CLI, else as ``klreport`` on PATH, or given.
"""

from __future__ import annotations

import datetime
import json
import os
import shutil
import subprocess
from typing import Iterable, Optional, Union

Time = Union[str, datetime.date, datetime.datetime, None]

COMMAND_VARIABLE = "KLREPORT_CLI"


class HistoryError(Exception):
    """The command refused the request (a usage, I/O or database error):
    its message."""


class ImportResult:
    """What an import said: the exit status (0, or 1 when a readout failed,
    held no readout or conflicted) and the command's lines, one per file and
    the total."""

    def __init__(self, status: int, lines: list[str]) -> None:
        self.status = status
        self.lines = lines

    @property
    def ok(self) -> bool:
        return self.status == 0

    def __repr__(self) -> str:
        return f"ImportResult(status={self.status}, lines={self.lines!r})"


def _iso(time: Time) -> Optional[str]:
    """A time as the command reads it: ISO 8601 UTC; a naive datetime is
    taken as UTC, a date alone as its UTC midnight."""
    if time is None or isinstance(time, str):
        return time
    if isinstance(time, datetime.datetime):
        if time.tzinfo is not None:
            time = time.astimezone(datetime.timezone.utc).replace(tzinfo=None)
        return time.strftime("%Y-%m-%dT%H:%M:%SZ")
    if isinstance(time, datetime.date):
        return time.isoformat()
    raise TypeError(f"a time is a str, date or datetime, not {type(time).__name__}")


def _pandas():
    try:
        import pandas
    except ImportError as problem:
        raise ImportError("History DataFrames need pandas (apt-get install python3-pandas)") from problem
    return pandas


class History:
    """Every readout of every detector in one store: `db` is the path of a
    SQLite file or a postgresql:// URL (a password is best given in
    PGPASSWORD, ~/.pgpass or a service file)."""

    def __init__(self, db: str, command: Optional[str] = None) -> None:
        self.db = os.fspath(db)
        self.command = command or os.environ.get(COMMAND_VARIABLE) or shutil.which("klreport")
        if not self.command:
            raise HistoryError(f"no klreport command: set {COMMAND_VARIABLE} or put klreport on PATH")

    def _run(self, args: list[str], check: bool = True) -> subprocess.CompletedProcess:
        done = subprocess.run([self.command, "--db=" + self.db, *args], capture_output=True)
        if done.returncode == 2 or (check and done.returncode != 0):
            raise HistoryError(done.stderr.decode("utf-8", "replace").strip())
        return done

    def import_files(self, paths: Iterable[Union[str, os.PathLike]], salvage: bool = False) -> ImportResult:
        """Imports transcripts and directories of them (as the batch takes
        them). Raises HistoryError on a usage, I/O or database error."""
        args = (["--salvage"] if salvage else []) + ["--", *(os.fspath(p) for p in paths)]
        done = self._run(args, check=False)
        return ImportResult(done.returncode, done.stderr.decode("utf-8", "replace").splitlines())

    def forget(self, readout: Union[str, os.PathLike]) -> None:
        """Takes a readout (a transcript file, or its hash) out again; its
        device is rebuilt from the readouts that remain."""
        self._run(["--forget=" + os.fspath(readout)])

    def devices(self):
        """A DataFrame of the devices: serial, firmware, first and last time
        (UTC), rows, readouts, conflicts and gaps."""
        pandas = _pandas()
        import io

        text = self._run(["--devices"]).stdout.decode("latin-1")
        frame = pandas.read_csv(io.StringIO(text), dtype={"serial": str, "firmware": str}, keep_default_na=False)
        for column in ("first", "last"):
            frame[column] = pandas.to_datetime(frame[column].replace("", None), utc=True)
        return frame

    def _timeline(self, serial: Optional[str], start: Time, end: Time, every: Optional[str]) -> list[dict]:
        args = ["--timeline", "--json"]
        if serial is not None:
            args.append("--serial=" + str(serial))
        if start is not None:
            args.append("--from=" + _iso(start))
        if end is not None:
            args.append("--to=" + _iso(end))
        if every is not None:
            args.append("--every=" + every)
        out = self._run(args).stdout.decode("utf-8")
        return [json.loads(line) for line in out.splitlines()]

    def rows(self, serial: Optional[str] = None, start: Time = None, end: Time = None, every: Optional[str] = None):
        """The device's merged rows in [start, end) as a DataFrame in the form
        of Readout.to_dataframe() (a UTC DatetimeIndex "time"; pulses,
        interval, usv_h, calibration_set), with conflict, first_readout and
        latest_readout beside them. With every="hour", "day" or "month", one
        row per period: index "start"; end, rows, seconds, pulses, usv_h,
        usv_h_sigma, usv_h_max, dose_usv. `serial` is needed only when the
        store holds more than one device."""
        pandas = _pandas()
        items = self._timeline(serial, start, end, every)
        nan = float("nan")
        if every is not None:
            periods = [i for i in items if i["type"] == "period"]
            index = pandas.DatetimeIndex([p["start"] for p in periods], name="start", dtype="datetime64[ns, UTC]")
            ends = pandas.DatetimeIndex([p["end"] for p in periods], dtype="datetime64[ns, UTC]")
            columns = {"end": pandas.Series(ends, index=index)}
            for name, dtype in (("rows", "int64"), ("seconds", "int64"), ("pulses", "uint64")):
                columns[name] = pandas.Series([p[name] for p in periods], index=index, dtype=dtype)
            for name in ("usv_h", "usv_h_sigma", "usv_h_max", "dose_usv"):
                values = [nan if p[name] is None else p[name] for p in periods]
                columns[name] = pandas.Series(values, index=index, dtype="float64")
            return pandas.DataFrame(columns, index=index)
        rows = [i for i in items if i["type"] == "row"]
        index = pandas.DatetimeIndex([r["time"] for r in rows], name="time", dtype="datetime64[ns, UTC]")
        return pandas.DataFrame(
            {
                "pulses": pandas.Series([r["pulses"] for r in rows], index=index, dtype="uint64"),
                "interval": pandas.Series([r["interval_s"] for r in rows], index=index, dtype="uint32"),
                # The rate as Readout.to_dataframe() gives it: the JSON's
                # shortest decimal of the detector's float.
                "usv_h": pandas.Series(
                    [nan if r["usv_h"] is None else r["usv_h"] for r in rows], index=index, dtype="float64"
                ),
                "calibration_set": pandas.Series([r["calibration_set"] for r in rows], index=index, dtype="uint8"),
                "conflict": pandas.Series([r["conflict"] for r in rows], index=index, dtype="bool"),
                "first_readout": pandas.Series([r["first_readout"] for r in rows], index=index, dtype="object"),
                "latest_readout": pandas.Series([r["latest_readout"] for r in rows], index=index, dtype="object"),
            },
            index=index,
        )

    def events(self, serial: Optional[str] = None, start: Time = None, end: Time = None):
        """The device's merged events in [start, end) as a DataFrame: a UTC
        DatetimeIndex "time"; kind, interval (interval and oob_interval),
        calibration_set (calibration_set) and conflict."""
        pandas = _pandas()
        events = [i for i in self._timeline(serial, start, end, None) if i["type"] == "event"]
        index = pandas.DatetimeIndex([e["time"] for e in events], name="time", dtype="datetime64[ns, UTC]")
        return pandas.DataFrame(
            {
                "kind": pandas.Series([e["kind"] for e in events], index=index, dtype="object"),
                "interval": pandas.Series([e.get("interval_s") for e in events], index=index, dtype="Int64"),
                "calibration_set": pandas.Series([e.get("set") for e in events], index=index, dtype="Int64"),
                "conflict": pandas.Series([e.get("conflict", False) for e in events], index=index, dtype="bool"),
            },
            index=index,
        )

    def readouts(self, serial: Optional[str] = None, start: Time = None, end: Time = None) -> list[dict]:
        """The readouts whose span meets [start, end): hash, file, span,
        firmware, counts and result, as the timeline's end object lists
        them."""
        items = self._timeline(serial, start, end, None)
        return items[-1]["readouts"] if items and items[-1]["type"] == "end" else []
