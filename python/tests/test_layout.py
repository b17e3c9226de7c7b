"""The ctypes declarations lay the C interface's structs out as the C
compiler does: the size of each, and the offset and size of every field, taken from a
small C program built against include/klreport/klreport_c.h. A field the
header does not have fails to compile; one that ctypes lacks changes the
size of the struct or moves the fields after it."""

from __future__ import annotations

import ctypes
import os
import re
import struct
import subprocess
import tempfile
import unittest

import klreport
import support
from klreport import _native
from klreport import _runs as klreport_runs

# (C type, its ctypes declaration)
STRUCTS = (
    ("klreport_result", _native.ResultStruct),
    ("klreport_anomaly", _native.AnomalyStruct),
    ("klreport_row", _native.RowStruct),
    ("klreport_records", _native.RecordsStruct),
    ("klreport_columns", _native.ColumnsStruct),
    ("klreport_item", _native.ItemStruct),
)

# (C type, the struct module's layout the callbacks unpack, its field names)
UNPACKED = (
    ("klreport_row", _native.ROW_LAYOUT, ("time", "pulses", "interval", "has_rate", "usv_h", "cds")),
    ("klreport_anomaly", _native.ANOMALY_LAYOUT, ("kind", "row", "time", "seconds")),
    ("klreport_item", _native.ITEM_LAYOUT, ("kind", "row", "time", "value", "detail", "text", "length")),
)


def c_program() -> str:
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include <klreport/klreport_c.h>", "int main(void) {"]
    for c_type, declared in STRUCTS:
        lines.append(f'  printf("{c_type} %zu\\n", sizeof({c_type}));')
        for name, _ in declared._fields_:
            lines.append(f'  printf("{c_type}.{name} %zu\\n", offsetof({c_type}, {name}));')
            lines.append(f'  printf("sizeof {c_type}.{name} %zu\\n", sizeof((({c_type}*)0)->{name}));')
    lines += ["  return 0;", "}"]
    return "\n".join(lines) + "\n"


def c_layout() -> dict[str, int]:
    """'T' -> sizeof(T), 'T.field' -> its offsetof, 'sizeof T.field' -> its
    sizeof, as the C compiler has them."""
    compiler = os.environ.get("KLREPORT_CXX")
    if not compiler:
        raise unittest.SkipTest("KLREPORT_CXX is not set: run these tests through ctest")
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "layout.c")
        program = os.path.join(scratch, "layout")
        with open(source, "w", encoding="ascii") as f:
            f.write(c_program())
        include = os.path.join(support.SOURCE_DIR, "include")
        # -x c: the header as a C program includes it, even through a C++ driver.
        subprocess.run([compiler, "-x", "c", "-I", include, source, "-o", program], check=True)
        out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return {name: int(value) for name, value in (line.rsplit(" ", 1) for line in out.splitlines())}


def header_enum(enum: str, prefix: str) -> dict[str, int]:
    """The constants of the header's `typedef enum enum`, without `prefix`."""
    with open(os.path.join(support.SOURCE_DIR, "include", "klreport", "klreport_c.h"), encoding="utf-8") as f:
        header = f.read()
    block = re.search(rf"typedef enum {enum} \{{(.*?)\}} {enum};", header, re.S).group(1)
    return {name: int(value) for name, value in re.findall(rf"\b{prefix}(\w+) = (\d+)", block)}


class Enums(unittest.TestCase):
    def test_python_names_every_kind_of_the_header(self):
        for enum, prefix, python in (
            ("klreport_stop", "KLREPORT_STOP_", {kind.name: kind.value for kind in klreport.Stop}),
            # BadDataKind says DEVICE_TYPE for the header's TYPE
            (
                "klreport_bad_data",
                "KLREPORT_BAD_",
                {kind.name.replace("DEVICE_TYPE", "TYPE"): kind.value for kind in klreport.BadDataKind},
            ),
            (
                "klreport_anomaly_kind",
                "KLREPORT_CLOCK_",
                {kind.upper()[len("CLOCK_") :]: n for n, kind in enumerate(klreport_runs.ANOMALY_KINDS, 1)},
            ),
            (
                "klreport_item_kind",
                "KLREPORT_ITEM_",
                {name[len("ITEM_") :]: value for name, value in vars(_native).items() if name.startswith("ITEM_")
                 and isinstance(value, int)},
            ),
        ):
            with self.subTest(enum):
                self.assertEqual(python, header_enum(enum, prefix))


class Limits(unittest.TestCase):
    def test_the_packages_limits_are_the_headers(self):
        with open(os.path.join(support.SOURCE_DIR, "include", "klreport", "klreport_c.h"), encoding="utf-8") as f:
            header = f.read()
        for name, value in (
            ("MAX_LINES", _native.MAX_LINES),
            ("MAX_LINE_CHARS", _native.MAX_LINE_CHARS),
            ("MAX_REPORT_CHARS", _native.MAX_REPORT_CHARS),
            ("MESSAGE_CAPACITY", _native.MESSAGE_CAPACITY),
            ("SERIAL_CAPACITY", _native.SERIAL_CAPACITY),
            ("HINT_CAPACITY", _native.HINT_CAPACITY),
        ):
            with self.subTest(name):
                self.assertEqual(int(re.search(rf"#define KLREPORT_{name} (\d+)", header).group(1)), value)


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = c_layout()

    def test_ctypes_structs_are_the_headers(self):
        for c_type, declared in STRUCTS:
            with self.subTest(c_type):
                self.assertEqual(ctypes.sizeof(declared), self.c[c_type])
                for name, _ in declared._fields_:
                    field = getattr(declared, name)
                    self.assertEqual(field.offset, self.c[f"{c_type}.{name}"], name)
                    self.assertEqual(field.size, self.c[f"sizeof {c_type}.{name}"], name)

    def test_unpacked_layouts_are_the_headers(self):
        for c_type, layout, names in UNPACKED:
            with self.subTest(c_type):
                codes = layout.format.lstrip("=")
                # each field starts where the ones before it end: "=" packs them
                offsets = [struct.calcsize("=" + codes[:n]) for n in range(len(codes))]
                self.assertEqual(offsets, [self.c[f"{c_type}.{name}"] for name in names])
                self.assertLessEqual(layout.size, self.c[c_type])


if __name__ == "__main__":
    unittest.main()
