"""klreport.read() agrees with the library's CSV and text reports, its
pre-check and its JSON Lines, item by item and name by name, on the bundled
examples and on a table of generated transcripts."""

from __future__ import annotations

import json
import struct
import unittest
from unittest import mock

import klreport
import support
from klreport import _readout


class Agreement(unittest.TestCase):
    def check(self, transcript: bytes, stop_line: int, salvage: bool = False) -> klreport.Readout:
        readout = klreport.read(transcript, salvage=salvage)
        csv = support.parse_csv(klreport.report(transcript, "csv", salvage=salvage))
        text = klreport.report(transcript, "text", salvage=salvage)
        check = klreport.precheck(transcript, salvage=salvage)

        self.assertEqual((readout.result, readout.interval), (check.result, check.interval))
        self.assertEqual(sum(row.usv_h is not None for row in readout.rows), check.rows)
        self.check_stop(readout, csv, stop_line)
        self.check_csv_entries(readout, csv)
        self.check_interval_changes(readout, text)
        self.check_device(readout, text)
        self.check_json(readout, klreport.report(transcript, "json", salvage=salvage))
        self.check_result(readout, klreport.run(transcript, "csv", salvage=salvage))
        return readout

    def check_result(self, readout, found):
        """The result's counts and firsts are those of the rows and the
        anomalies read() hands on."""
        for kind, count, first in (
            (klreport.CLOCK_BACKWARDS, found.clock_backwards, found.first_clock_backwards),
            (klreport.CLOCK_UNSET, found.clock_unset, found.first_clock_unset),
        ):
            of_kind = [w for w in readout.warnings if w.kind == kind]
            self.assertEqual((count, first), (len(of_kind), of_kind[0] if of_kind else None), kind)
        for warning in readout.warnings:
            self.assertEqual(warning.time, readout.rows[warning.row].time, warning)
        self.assertEqual([w.row for w in readout.warnings], sorted(w.row for w in readout.warnings))
        if readout.result in (klreport.Code.ROW_OVERFLOW, klreport.Code.COL_OVERFLOW):
            return
        self.assertEqual(found.log_rows, len(readout.rows))
        times = (readout.rows[0].time, readout.rows[-1].time) if readout.rows else (None, None)
        self.assertEqual((found.first_time, found.last_time), times)
        self.assertEqual(found.serial, readout.device.get("serial", ""))

    def check_stop(self, readout, csv, stop_line):
        if readout.result == klreport.Code.OK:
            self.assertIsNone(readout.error)
            self.assertIsNone(csv.error_line)
            return
        if csv.overflow is not None:
            self.assertEqual(readout.error.message + "\r\n", csv.overflow)
        else:
            self.assertEqual(readout.result, klreport.Code.ANALYSIS_ERROR)
            self.assertEqual(("Error: " + readout.error.message + "\r\n")[:127], csv.error_line)
        if stop_line >= 0:
            self.assertEqual(readout.error.line, stop_line)

    def check_csv_entries(self, readout, csv):
        rows = iter(readout.rows)
        events = iter(e for e in readout.events if e.kind != klreport.INTERVAL)
        cds = 0
        for entry in csv.entries:
            if entry.is_row:
                row = next(rows)
                # the CSV prints the float that the row's decimal reads back to
                rate = "NaN" if row.usv_h is None else "%f" % as_float32(row.usv_h)
                expected = support.csv_time(row.time) + [str(row.pulses), str(row.interval), rate, ""]
                self.assertEqual(entry.fields, expected)
                self.assertEqual(row.calibration_set, cds)
            else:
                event = next(events)
                self.assertEqual(entry.fields, support.csv_time(event.time) + ["", "", "", event.text])
                self.assertEqual(event.row, entry.rows_before)
                if event.kind == klreport.CALIBRATION_SET:
                    cds = 0 if event.value == 0 else 1
        self.assertIsNone(next(rows, None), "rows the CSV report does not have")
        self.assertIsNone(next(events, None), "events the CSV report does not have")

    def check_interval_changes(self, readout, text):
        changes = [(e.text, e.row) for e in readout.events if e.kind == klreport.INTERVAL]
        self.assertEqual(changes, support.text_interval_lines(text))

    def check_device(self, readout, text):
        at = 0
        for field, value in readout.device.items():
            line = support.text_device_line(field, value)
            found = text.find(line, at)
            self.assertGreaterEqual(found, at, f"{field}: {line!r} in the text report, in order")
            at = found + len(line)
        self.assertEqual(text.count("Bad data  : \r\n"), len(readout.bad_data))
        if readout.valid_bytes is None:
            self.assertNotIn("Valid bytes: ", text)
        else:
            self.assertIn(f"Valid bytes: {readout.valid_bytes}\r\n", text)

    def check_json(self, readout, report):
        """The same things under the same names as in the JSON Lines."""
        lines = [json.loads(line) for line in report.splitlines()]
        device, end = lines[0], lines[-1]
        self.assertEqual(set(device) - {"type", "valid_bytes"}, set(klreport.DEVICE_FIELDS))
        for field in klreport.DEVICE_FIELDS:
            text = readout.device.get(field)
            self.assertEqual(device[field], None if text == "N/A" else text, field)
        self.assertEqual(device["valid_bytes"], readout.valid_bytes)
        self.assertEqual([json_row(r) for r in lines if r["type"] == "row"], [python_row(r) for r in readout.rows])
        events = [e for e in lines if e["type"] == "event" and e["kind"] != "bad_data"]
        self.assertEqual([json_event(e) for e in events], [python_event(e) for e in readout.events])
        bad_data = [(e["data"], e["value"]) for e in lines if e["type"] == "event" and e["kind"] == "bad_data"]
        self.assertEqual(bad_data, [(b.kind.name.lower(), b.value) for b in readout.bad_data])
        self.assertEqual((end["code"], end["result"]), (readout.result, readout.result.name.lower()))
        self.assertEqual(end["line"], None if readout.error is None else readout.error.line or None)
        self.assertEqual(end["stop"], "none" if readout.error is None else readout.error.stop.name.lower())

    def test_examples(self):
        for name in support.EXAMPLES:
            with self.subTest(name):
                readout = self.check(support.example(name), 0)
                self.assertGreater(len(readout.rows), 100)

    def test_generated_transcripts(self):
        cases = support.generated_cases()
        self.assertEqual(sorted(name for name, _ in cases), sorted(EXPECTED))
        for name, stop_line in cases:
            with self.subTest(name):
                readout = self.check(support.generated(name), stop_line)
                self.check_expected(readout, EXPECTED[name])

    def test_salvaged_examples(self):
        """Each example garbled in a middle dump line: salvaging gives a
        prefix of the example's rows and agrees with the salvaged reports;
        without it there is no row."""
        for name, line, garble in SALVAGED:
            with self.subTest(name=name, garble=garble.__name__):
                lines = garble(support.example(name).split(b"\n"), line - 1)
                transcript = b"\n".join(lines)
                readout = self.check(transcript, line, salvage=True)
                whole = klreport.read(support.example(name)).rows
                self.assertTrue(readout.salvaged)
                self.assertEqual(readout.salvaged_rows, len(readout.rows))
                self.assertTrue(0 < len(readout.rows) < len(whole), len(readout.rows))
                self.assertEqual(readout.rows, whole[: len(readout.rows)])
                found = klreport.run(transcript, "csv", salvage=True)
                self.assertEqual((found.salvaged, found.salvaged_rows), (True, len(readout.rows)))

                plain = self.check(transcript, line)
                self.assertEqual((plain.salvaged, plain.salvaged_rows, plain.rows), (False, 0, []))
                self.assertEqual(readout.error.salvaged_rows, len(readout.rows))
                self.assertEqual(plain.error, readout.error._replace(salvaged_rows=None))
                self.assertFalse(klreport.run(transcript, "csv").salvaged)

    def test_arrays_too_small_for_the_log(self):
        """read() first makes room for the items a log of its size is
        likely to have; a log with more is read again with room for all of
        them, and agrees as in one run."""
        runs = []
        real = _readout.read_into

        def counted(*args):
            runs.append(args[0].rows)
            return real(*args)

        one_of_each = staticmethod(lambda length: _readout.Room(1, 1, 1, 1))
        with mock.patch.object(_readout.Room, "guess", one_of_each), mock.patch.object(_readout, "read_into", counted):
            for name, transcript, stop_line in [(n, support.example(n), 0) for n in support.EXAMPLES] + [
                (n, support.generated(n), line) for n, line in support.generated_cases()
            ]:
                with self.subTest(name):
                    runs.clear()
                    readout = self.check(transcript, stop_line)
                    self.assertLessEqual(len(runs), 2)
                    if readout.device:
                        self.assertEqual(len(runs), 2)  # the twelve texts never fit in one byte

    def check_expected(self, readout, expected):
        """What the case is there for, so that it cannot lose it unseen."""
        self.assertEqual(readout.result, expected["result"])
        kinds = {e.kind for e in readout.events}
        self.assertLessEqual(set(expected.get("kinds", ())), kinds)
        self.assertEqual(sum(r.usv_h is None for r in readout.rows), expected.get("nan", 0))
        self.assertEqual({r.calibration_set for r in readout.rows}, expected.get("cds", {0} if readout.rows else set()))
        self.assertEqual(sorted(b.kind for b in readout.bad_data), expected.get("bad_data", []))
        if "pulses" in expected:
            self.assertEqual([r.pulses for r in readout.rows], expected["pulses"])
        if "message" in expected:
            self.assertEqual(readout.error.message, expected["message"])
        for field, value in expected.get("device", {}).items():
            self.assertEqual(readout.device[field], value)
        self.assertEqual(Stop.NONE if readout.error is None else readout.error.stop, expected.get("stop", Stop.NONE))
        if "warnings" in expected:
            self.assertEqual([(w.kind, w.row, w.seconds) for w in readout.warnings], expected["warnings"])


def iso(when) -> str:
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def as_float32(value: float) -> float:
    return struct.unpack("f", struct.pack("f", value))[0]


def python_row(row) -> tuple:
    return (iso(row.time), row.pulses, row.interval, row.usv_h, row.calibration_set)


def json_row(row) -> tuple:
    # The JSON's number itself: read() gives the same float, not the float32's
    # exact value.
    return (row["time"], row["pulses"], row["interval_s"], row["usv_h"], row["calibration_set"])


def python_event(event) -> tuple:
    return (event.kind, None if event.time is None else iso(event.time), event.text, event.value)


def json_event(event) -> tuple:
    value = event.get("interval_s", event.get("calibration_set"))
    return (event["kind"], event.get("time"), event["text"], value)


# Garbles line `at` of a transcript's lines; the analysis stops there.
def flip_checksum(lines: list, at: int) -> list:
    line = lines[at].rstrip(b"\r")
    return lines[:at] + [line[:-1] + (b"0" if line[-1:] != b"0" else b"1") + b"\r"] + lines[at + 1 :]


def wrong_address(lines: list, at: int) -> list:
    return lines[:at] + [b"0000" + lines[at][4:]] + lines[at + 1 :]


def ends_after(lines: list, at: int) -> list:
    """The transcript ends after the line: "end of dump reached" there."""
    return lines[: at + 1] + [b""]


# (example, 1-based dump line, what happens to it)
SALVAGED = (
    ("fw709-two-sets", 30, flip_checksum),
    ("fw540-dumpline5", 33, wrong_address),
    ("fw650-dumpline6", 20, ends_after),
)

Code = klreport.Code
BadDataKind = klreport.BadDataKind
Stop = klreport.Stop
EXPECTED = {
    "older-set": {
        "result": Code.OK,
        "kinds": {klreport.NEW_TIMESTAMP, klreport.OOB_INTERVAL, klreport.DOSE_RATE_OVERFLOW, klreport.INTERVAL},
        # the bits below the exponent are lost, as in the detector
        "pulses": [200, 210, 0, 190, 20, 4000, 69952, 600, 20, 999936, 1200, 1200],
        "bad_data": [BadDataKind.SERIAL, BadDataKind.TIME, BadDataKind.FLAGS_BYTE1],
        "device": {"firmware": "5.40", "serial": "001234"},
    },
    "older-set-bad-code": {
        "result": Code.ANALYSIS_ERROR,
        "message": "parse_prot: bad 0xF? code: F7",
        "stop": Stop.LOG_RECORD,
    },
    "letter-version": {"result": Code.OK, "device": {"firmware": "2.0a (2.01)", "tube": "N/A"}},
    "newer-set": {
        "result": Code.OK,
        "kinds": {
            klreport.NEW_TIMESTAMP,
            klreport.OOB_INTERVAL,
            klreport.DOSE_RATE_OVERFLOW,
            klreport.DOSE_ALARM,
            klreport.DOSE_RATE_ALARM,
        },
        "pulses": [200, 180, 220, 20, 8, 190, 210],  # 5 and 3 carried into one row
        "bad_data": [BadDataKind.DATE],
    },
    "nan-rates": {"result": Code.OK, "nan": 2},
    "calibration-sets": {
        "result": Code.OK,
        "kinds": {klreport.CALIBRATION_SET, klreport.DOSE_ALARM, klreport.DOSE_RATE_ALARM},
        "cds": {0, 1},
    },
    "stopped": {
        "result": Code.ANALYSIS_ERROR,
        "message": "parse_prot: protocol interval undefined",
        "stop": Stop.LOG_RECORD,
    },
    "premature-end": {
        "result": Code.ANALYSIS_ERROR,
        "message": "parse_prot: premature eop (no vn, v = 3A)",
        "stop": Stop.LOG_RECORD,
    },
    "checksum": {"result": Code.ANALYSIS_ERROR, "stop": Stop.DUMP_CHECKSUM},
    "version-error": {"result": Code.ANALYSIS_ERROR, "message": "parse_v: S/N missing", "stop": Stop.VERSION_LINE},
    "no-dump": {"result": Code.ANALYSIS_ERROR, "message": "end of dump reached", "stop": Stop.NO_STATUS},
    "empty": {"result": Code.ANALYSIS_ERROR, "message": "end of dump reached", "stop": Stop.EMPTY},
    "not-transcript": {"result": Code.ANALYSIS_ERROR, "message": "end of dump reached", "stop": Stop.NOT_TRANSCRIPT},
    "row-overflow": {"result": Code.ROW_OVERFLOW, "message": "ERROR: Input buffer Row overflow", "stop": Stop.ROW_OVERFLOW},
    "col-overflow": {"result": Code.COL_OVERFLOW, "message": "ERROR: Input buffer Col overflow", "stop": Stop.COL_OVERFLOW},
    "clock-anomalies": {
        "result": Code.OK,
        "pulses": [100, 101, 200, 180, 220, 210, 190],
        # two rows before the first timestamp; one that starts 15 minutes
        # before the row before it ended
        "warnings": [(klreport.CLOCK_UNSET, 0, 0), (klreport.CLOCK_UNSET, 1, 0), (klreport.CLOCK_BACKWARDS, 5, 900)],
    },
    "latin1-status": {
        "result": Code.OK,
        "warnings": [(klreport.CLOCK_UNSET, 0, 0), (klreport.CLOCK_UNSET, 1, 0), (klreport.CLOCK_UNSET, 2, 0)],
        "device": {"status": "Akku 3.91V 21\u00b0C \u00e4\u00f6\u00fc " + "=" * 100},
    },
}


if __name__ == "__main__":
    unittest.main()
