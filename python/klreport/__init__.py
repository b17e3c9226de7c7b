"""klreport for Python: the reports of a Geiger-Mueller counter's readout
transcript, and its log as Python objects.

    import klreport
    readout = klreport.read(open("readout.txt", "rb").read())
    for row in readout.rows:
        print(row.time, row.pulses, row.interval, row.usv_h)

A transcript is bytes as the host recorded them, or str (encoded as
Latin-1). The CSV and text reports and the summary come back decoded as
Latin-1, so every byte survives; JSON Lines, the SVG plot and the HTML page
are UTF-8. Names are those of the JSON Lines: event kinds, device fields,
bad-data kinds, clock anomalies.
The package drives the shared library libklreport.so through ctypes.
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
    read,
)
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
    "Stop",
    "__version__",
    "precheck",
    "read",
    "report",
    "run",
]
