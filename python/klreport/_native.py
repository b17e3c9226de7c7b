"""The shared library and its C interface, declared for ctypes.

The declarations mirror include/klreport/klreport_c.h field for field (the
tests compare every offset with the C compiler's); the structs carry their
own size, so the library fills only what this side knows.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import glob
import os
import struct
from typing import Iterator

LIBRARY_VARIABLE = "KLREPORT_LIBRARY"

# Result codes (klreport_code).
OK = 0
ANALYSIS_ERROR = 1
ROW_OVERFLOW = 2
COL_OVERFLOW = 3
BUSY = 4
BAD_ARGUMENT = 5

MAX_LINES = 2485  # LF-terminated lines of a transcript
MAX_LINE_CHARS = 122  # characters of a line before its LF
MAX_REPORT_CHARS = 4194175  # a CSV or text report is cut after this many
MESSAGE_CAPACITY = 256
SERIAL_CAPACITY = 32

PRECHECK = 3  # the format code of the pre-check (klreport_format)

# Flags of a run.
SALVAGE = 1


class AnomalyStruct(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int32),
        ("row", ctypes.c_int32),
        ("time", ctypes.c_int64),
        ("seconds", ctypes.c_int64),
    ]


class ResultStruct(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("code", ctypes.c_int32),
        ("rows", ctypes.c_int32),
        ("interval", ctypes.c_int32),
        ("line", ctypes.c_uint32),
        ("cut", ctypes.c_int32),
        ("message", ctypes.c_char * MESSAGE_CAPACITY),
        ("salvaged", ctypes.c_int32),
        ("salvaged_rows", ctypes.c_int32),
        ("stop", ctypes.c_int32),
        ("cut_line", ctypes.c_uint32),
        ("clock_backwards", ctypes.c_int32),
        ("clock_unset", ctypes.c_int32),
        ("first_clock_backwards", AnomalyStruct),
        ("first_clock_unset", AnomalyStruct),
        ("log_rows", ctypes.c_int32),
        ("first_time", ctypes.c_int64),
        ("last_time", ctypes.c_int64),
        ("serial", ctypes.c_char * SERIAL_CAPACITY),
    ]


class RowStruct(ctypes.Structure):
    _fields_ = [
        ("time", ctypes.c_int64),
        ("pulses", ctypes.c_uint64),
        ("interval", ctypes.c_uint32),
        ("has_rate", ctypes.c_int32),
        ("usv_h", ctypes.c_float),
        ("cds", ctypes.c_uint8),
        ("usv_h_sigma", ctypes.c_float),
    ]


_text = ctypes.POINTER(ctypes.c_char)
_user = ctypes.c_void_p

SINK = ctypes.CFUNCTYPE(None, _user, _text, ctypes.c_size_t)
DEVICE = ctypes.CFUNCTYPE(None, _user, ctypes.c_int32, _text, ctypes.c_size_t)
BAD_DATA = ctypes.CFUNCTYPE(None, _user, ctypes.c_int32, ctypes.c_uint8)
VALID_BYTES = ctypes.CFUNCTYPE(None, _user, ctypes.c_uint16)
# A row comes as the address of its klreport_row, which ROW_LAYOUT unpacks in
# one step: faster than reading the struct's fields one by one.
ROW = ctypes.CFUNCTYPE(None, _user, ctypes.c_void_p)
ROW_LAYOUT = struct.Struct("=qQIifB")  # time, pulses, interval, has_rate, usv_h, cds at their C offsets
SECONDS = ctypes.CFUNCTYPE(None, _user, ctypes.c_uint32)
TIME = ctypes.CFUNCTYPE(None, _user, ctypes.c_int64)
OOB = ctypes.CFUNCTYPE(None, _user, ctypes.c_int64, ctypes.c_uint32)
EVENT = ctypes.CFUNCTYPE(None, _user)
CDS = ctypes.CFUNCTYPE(None, _user, ctypes.c_uint8)
# An anomaly comes as the address of its klreport_anomaly, as a row does.
ANOMALY = ctypes.CFUNCTYPE(None, _user, ctypes.c_void_p)
ANOMALY_LAYOUT = struct.Struct("=iiqq")  # kind, row, time, seconds at their C offsets


class RecordsStruct(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("device", DEVICE),
        ("bad_data", BAD_DATA),
        ("valid_bytes", VALID_BYTES),
        ("row", ROW),
        ("interval_changed", SECONDS),
        ("new_timestamp", TIME),
        ("oob_interval", OOB),
        ("dose_rate_overflow", EVENT),
        ("dose_alarm", EVENT),
        ("dose_rate_alarm", EVENT),
        ("cds_changed", CDS),
        ("anomaly", ANOMALY),
    ]


# Kinds of klreport_item, each named after its callback.
ITEM_DEVICE = 1
ITEM_BAD_DATA = 2
ITEM_VALID_BYTES = 3
ITEM_INTERVAL_CHANGED = 4
ITEM_NEW_TIMESTAMP = 5
ITEM_OOB_INTERVAL = 6
ITEM_DOSE_RATE_OVERFLOW = 7
ITEM_DOSE_ALARM = 8
ITEM_DOSE_RATE_ALARM = 9
ITEM_CDS_CHANGED = 10


class ItemStruct(ctypes.Structure):
    """klreport_item: an item other than a row or an anomaly, in bulk."""

    _fields_ = [
        ("kind", ctypes.c_int32),
        ("row", ctypes.c_uint32),
        ("time", ctypes.c_int64),
        ("value", ctypes.c_uint32),
        ("detail", ctypes.c_int32),
        ("text", ctypes.c_uint32),
        ("length", ctypes.c_uint32),
    ]


# The items come as one array, which ITEM_LAYOUT unpacks item by item in one
# step each, with no ctypes object made per item.
ITEM_LAYOUT = struct.Struct("=iIqIiII")  # kind, row, time, value, detail, text, length at their C offsets


class ColumnsStruct(ctypes.Structure):
    """klreport_columns: the caller's arrays the rows, and the other items,
    are stored into."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("capacity", ctypes.c_uint32),
        ("count", ctypes.c_uint32),
        ("time", ctypes.c_void_p),  # int64_t*
        ("pulses", ctypes.c_void_p),  # uint64_t*
        ("interval", ctypes.c_void_p),  # uint32_t*
        ("usv_h", ctypes.c_void_p),  # double*
        ("calibration_set", ctypes.c_void_p),  # uint8_t*
        ("item_capacity", ctypes.c_uint32),
        ("item_count", ctypes.c_uint32),
        ("items", ctypes.c_void_p),  # klreport_item*
        ("anomaly_capacity", ctypes.c_uint32),
        ("anomaly_count", ctypes.c_uint32),
        ("anomalies", ctypes.c_void_p),  # klreport_anomaly*
        ("text_capacity", ctypes.c_uint32),
        ("text_count", ctypes.c_uint32),
        ("texts", ctypes.c_void_p),  # char*
    ]


HINT_CAPACITY = 320  # KLREPORT_HINT_CAPACITY

assert [field[0] for field in RowStruct._fields_] == ["time", "pulses", "interval", "has_rate", "usv_h", "cds",
                                                    "usv_h_sigma"]
assert [getattr(RowStruct, f[0]).offset for f in RowStruct._fields_] == [0, 8, 16, 20, 24, 28, 32]
assert ANOMALY_LAYOUT.size == ctypes.sizeof(AnomalyStruct)
assert ITEM_LAYOUT.size == ctypes.sizeof(ItemStruct)


def callback(kind, function):
    """The C function of type `kind` that calls `function`: every callback
    of a run is made here."""
    return kind(function)


def new_result() -> ResultStruct:
    result = ResultStruct()
    result.size = ctypes.sizeof(ResultStruct)
    return result


def text_of(pointer, length: int) -> bytes:
    """The `length` bytes a callback was handed."""
    return ctypes.string_at(pointer, length) if length else b""


def view_of(pointer, length: int) -> memoryview:
    """The `length` bytes a callback was handed, where they are: valid only
    during the call."""
    if not length:
        return memoryview(b"")
    return memoryview((ctypes.c_char * length).from_address(ctypes.addressof(pointer.contents))).cast("B")


def _candidates() -> Iterator[tuple[str, str]]:
    """Where the library may be, in the order it is looked for, each with
    the reason it is looked for there."""
    here = os.path.dirname(os.path.abspath(__file__))
    beside = sorted(glob.glob(os.path.join(here, "libklreport.so*"))) or [os.path.join(here, "libklreport.so")]
    for path in beside:
        yield path, "next to the package"
    configured = os.environ.get(LIBRARY_VARIABLE)
    if configured:
        yield configured, "from " + LIBRARY_VARIABLE
    # Asked last: find_library runs the system's ldconfig.
    yield ctypes.util.find_library("klreport") or "libklreport.so", "through the system's loader"


def _declare(library: ctypes.CDLL) -> ctypes.CDLL:
    library.klreport_report.argtypes = [
        ctypes.c_char_p,
        ctypes.c_size_t,
        ctypes.c_int32,
        ctypes.c_uint32,
        SINK,
        _user,
        ctypes.POINTER(ResultStruct),
    ]
    library.klreport_report.restype = ctypes.c_int32
    library.klreport_read.argtypes = [
        ctypes.c_char_p,
        ctypes.c_size_t,
        ctypes.c_uint32,
        ctypes.POINTER(RecordsStruct),
        _user,
        ctypes.POINTER(ResultStruct),
    ]
    library.klreport_read.restype = ctypes.c_int32
    library.klreport_read_columns.argtypes = [
        ctypes.c_char_p,
        ctypes.c_size_t,
        ctypes.c_uint32,
        ctypes.POINTER(ColumnsStruct),
        ctypes.POINTER(RecordsStruct),
        _user,
        ctypes.POINTER(ResultStruct),
    ]
    library.klreport_read_columns.restype = ctypes.c_int32
    library.klreport_hint.argtypes = [ctypes.POINTER(ResultStruct), ctypes.c_char_p, ctypes.c_size_t]
    library.klreport_hint.restype = ctypes.c_size_t
    library.klreport_version.argtypes = []
    library.klreport_version.restype = ctypes.c_char_p
    return library


def load() -> ctypes.CDLL:
    """The first library found that has the C interface; ImportError naming
    every place looked at when there is none."""
    tried = []
    for path, reason in _candidates():
        try:
            library = ctypes.CDLL(path)
            library.klreport_read_columns  # noqa: B018 - a library of that name without the C interface is not ours
        except (OSError, AttributeError) as problem:
            tried.append(f"  {path} ({reason}): {problem}")
            continue
        return _declare(library)
    raise ImportError(
        "klreport: the shared library libklreport.so was not found. Looked at:\n"
        + "\n".join(tried)
        + f"\nInstall the package with pip, or set {LIBRARY_VARIABLE} to the path of libklreport.so"
        " (built with cmake -DBUILD_SHARED_LIBS=ON)."
    )


lib = load()
