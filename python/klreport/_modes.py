"""The report modes: the klreport command's modes, by the same names, each
with the library's format code, the extension a batch gives its reports and
the command's help line. The command's table (cli/modes.h) is the one these
rows are checked against, name for name."""

from __future__ import annotations

from typing import NamedTuple


class Mode(NamedTuple):
    name: str  # the command's long option without its "--"
    format: int  # the library's klreport_format
    extension: str  # of the reports a batch writes
    encoding: str  # of the text report() returns
    help: str  # the command's line for it in --help


MODES = (
    Mode("csv", 0, ".csv", "latin-1", "CSV report, a row per interval and per event (default)"),
    Mode("text", 1, ".report.txt", "latin-1", "text report: the device information, then the log"),
    Mode("check", 3, ".check.txt", "ascii", "pre-check: result, data rows and logging interval"),
    Mode("json", 16, ".jsonl", "utf-8", "JSON Lines: the device, every row and event, the end and summary"),
    Mode("summary", 17, ".summary.txt", "latin-1", "summary: span, rows, dose rates, dose, alarms, gaps"),
    Mode("svg", 18, ".svg", "utf-8", "SVG plot of the dose rate over time, with its events"),
    Mode("html", 19, ".html", "utf-8", "HTML page: device, summary, plot, events and every row"),
    Mode("rows", 20, ".rows.csv", "ascii", "rows CSV: one plain CSV line per data row, for data tools"),
)

BY_NAME = {mode.name: mode for mode in MODES}
# The pre-check by its earlier name in this package.
BY_NAME["precheck"] = BY_NAME["check"]
