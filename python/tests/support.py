"""Shared pieces of the Python tests: where the examples and the generated
transcripts are, and the library's own reports taken apart line by line."""

from __future__ import annotations

import os
from typing import NamedTuple, Optional

SOURCE_DIR = os.environ.get("KLREPORT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES_DIR = os.path.join(SOURCE_DIR, "examples")
EXAMPLES = ("fw540-dumpline5", "fw650-dumpline6", "fw709-two-sets")


def read_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def example(name: str, suffix: str = ".txt") -> bytes:
    return read_bytes(os.path.join(EXAMPLES_DIR, name + suffix))


def transcripts_dir() -> str:
    """The directory the generator make_transcripts.cpp wrote (ctest sets it)."""
    directory = os.environ.get("KLREPORT_TRANSCRIPTS")
    if not directory:
        raise RuntimeError("KLREPORT_TRANSCRIPTS is not set: run these tests through ctest")
    return directory


def generated_cases() -> list[tuple[str, int]]:
    """(name, line the result gives, -1 where the generator does not say)."""
    with open(os.path.join(transcripts_dir(), "cases.tsv"), encoding="ascii") as f:
        return [(name, int(line)) for name, line in (row.split("\t") for row in f.read().splitlines())]


def generated_path(name: str) -> str:
    return os.path.join(transcripts_dir(), name + ".txt")


def generated(name: str) -> bytes:
    return read_bytes(generated_path(name))


class CsvEntry(NamedTuple):
    fields: list[str]  # the six fields of the line
    rows_before: int  # data rows above it in the report

    @property
    def is_row(self) -> bool:
        return self.fields[2] != ""


class CsvReport(NamedTuple):
    entries: list[CsvEntry]
    error_line: Optional[str]  # the last line when it begins with "Error: ", CR LF kept
    overflow: Optional[str]  # the whole report when it is an overflow message


HEADER = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n"


def parse_csv(report: str) -> CsvReport:
    if report.startswith("ERROR: Input buffer "):
        return CsvReport([], None, report)
    assert report.startswith(HEADER), report[:80]
    lines = report[len(HEADER) :].split("\r\n")
    assert lines[-1] == "", "every line ends in CR LF"
    lines = lines[:-1]
    error_line = None
    if lines and lines[-1].startswith("Error: "):
        error_line = lines.pop() + "\r\n"
    entries = []
    rows = 0
    for line in lines:
        fields = line.split(";")
        assert len(fields) == 6, line
        entries.append(CsvEntry(fields, rows))
        rows += fields[2] != ""
    return CsvReport(entries, error_line, None)


def csv_time(when) -> list[str]:
    """The date and time fields of a CSV line for a UTC datetime or None."""
    if when is None:
        return ["", ""]
    return [when.strftime("%d.%m.%Y"), when.strftime("%H:%M:%S")]


def text_interval_lines(report: str) -> list[tuple[str, int]]:
    """The interval-change lines of a text report, without their 22 leading
    blanks, each with the number of data rows above it."""
    found = []
    rows = 0
    for line in report.split("\r\n"):
        if " pulses in " in line:
            rows += 1
        elif line.startswith(" " * 22 + "Protocol "):
            found.append((line[22:], rows))
    return found


# The labels of the text report's device lines; the analyser's line has none.
TEXT_LABELS = {
    "analyser": "",
    "dump_info": "Dump info  : ",
    "firmware": "Device fw  : ",
    "tube": "Tube in fw : ",
    "device_type": "Device type: ",
    "flags": "Flags      : ",
    "serial": "Device S/N : ",
    "dump_date": "Dump date  : ",
    "dump_time": "Dump time  : ",
    "hw_info": "CPU/HW info: ",
    "status": "StatC      : ",
    "calibration_tube": "Tube in cal: ",
}


def text_device_line(field: str, value: str) -> str:
    """The line a text report gives a device field: cut to 127 characters,
    as its writer's line is."""
    return (TEXT_LABELS[field] + value + "\r\n")[:127]
