"""klreport for Python: the reports of a Geiger-Mueller counter's readout
transcript, and its log as Python objects.

    import klreport
    readout = klreport.read("readout.txt")
    for row in readout.rows:
        print(row.time, row.pulses, row.interval, row.usv_h)
    if readout.error:
        print(readout.error)  # as the command says it, with its hint
    frame = readout.to_dataframe()  # with pandas

A transcript is bytes as the host recorded them, a path (os.PathLike, or a
str without a line end), a binary file object, or str text (encoded as
Latin-1). report() takes the klreport command's mode names ("csv", "text",
"check", "json", "summary", "svg", "html", "rows"). The CSV and text reports
and the summary come back decoded as Latin-1, so every byte survives; JSON
Lines, the SVG plot and the HTML page are UTF-8. Names are those of the JSON
Lines: event kinds, device fields, bad-data kinds, clock anomalies, and the
dose rates are the JSON's numbers. klreport.dask reads an archive into a
Dask DataFrame.

The package needs only the standard library; numpy and pandas come in where
a DataFrame is asked for. It drives the shared library libklreport.so
through ctypes.
"""

from ._native import lib as _lib
from ._readout import (
    CALIBRATION_SET,
    DEVICE_FIELDS,
    DOSE_ALARM,
    DOSE_RATE_ALARM,
    DOSE_RATE_OVERFLOW,
    INTERVAL,
    NEW_TIMESTAMP,
    OOB_INTERVAL,
    BadData,
    BadDataKind,
    Event,
    Failure,
    Readout,
    Row,
    Rows,
    read,
)
from ._history import History, HistoryError, ImportResult
from ._runs import (
    CLOCK_BACKWARDS,
    CLOCK_UNSET,
    FORMATS,
    Anomaly,
    BusyError,
    Code,
    CutWarning,
    Precheck,
    Result,
    Stop,
    precheck,
    report,
    run,
)

__version__ = _lib.klreport_version().decode("ascii")

__all__ = [
    "Anomaly",
    "BadData",
    "BadDataKind",
    "BusyError",
    "CALIBRATION_SET",
    "CLOCK_BACKWARDS",
    "CLOCK_UNSET",
    "Code",
    "CutWarning",
    "DEVICE_FIELDS",
    "DOSE_ALARM",
    "DOSE_RATE_ALARM",
    "DOSE_RATE_OVERFLOW",
    "Event",
    "FORMATS",
    "Failure",
    "INTERVAL",
    "NEW_TIMESTAMP",
    "OOB_INTERVAL",
    "Precheck",
    "Readout",
    "Result",
    "Row",
    "Rows",
    "Stop",
    "__version__",
    "precheck",
    "read",
    "report",
    "run",
]
__all__ += ["History", "HistoryError", "ImportResult"]
