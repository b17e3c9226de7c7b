#!/usr/bin/env python3
"""Reads every line of the JSON Lines of every transcript with Python's json
module and holds them to the other reports of the same transcript:

- every line is one RFC 8259 object in UTF-8, ended by LF; a device object
  first, an end object last, rows and events between them;
- the rows and the events, written the CSV way, are the CSV report line by
  line (up to the cut of a report at its limit); the end object carries the
  CSV report's error line;
- the device fields are the values of the text report's device lines, read
  as Latin-1 ("N/A" as null);
- every dose rate is a float32 exactly, and with six decimals it is the CSV
  report's; the counts per minute are pulses x 60 / interval; every rate has
  its uncertainty, a float32 above 0;
- the end object's stop kind fits its message;
- the end object's code and rows are the pre-check's, its summary the sums
  of the rows and events above it, and the summary mode prints the same;
- its warnings are the clock anomalies of the rows above it: rows before the
  first new timestamp, and rows that start before the row before them ended;
- its tube-health check has the windows and the index of dispersion of the
  rows above it, and the summary mode says the same; the summary's rates
  are the JSON's, to at most three figures.

  json_lines_check.py KLREPORT DIR...   (every DIR/*.txt)
"""
import datetime
import glob
import json
import os
import re
import struct
import subprocess
import sys

REPORT_LIMIT = 4194175
SCRATCH = 127
ISO_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
DEVICE_LABELS = {
    "Dump info  : ": "dump_info",
    "Device fw  : ": "firmware",
    "Tube in fw : ": "tube",
    "Device type: ": "device_type",
    "Flags      : ": "flags",
    "Device S/N : ": "serial",
    "Dump date  : ": "dump_date",
    "Dump time  : ": "dump_time",
    "CPU/HW info: ": "hw_info",
    "StatC      : ": "status",
    "Tube in cal: ": "calibration_tube",
}
# Where a run stopped, by the start of the analyser's message: the kinds the
# end object may name for it.
STOP_KINDS = [
    (None, {"none"}),
    ("ERROR: Input buffer Row overflow", {"row_overflow"}),
    ("ERROR: Input buffer Col overflow", {"col_overflow"}),
    ("end of dump reached", {"empty", "not_transcript", "no_version", "no_hardware", "no_status",
                             "no_calibration", "no_dump"}),
    ("parse_v: ", {"version_line"}),
    ("parse_cdm: ", {"cal_mode", "cal_invalid"}),
    ("parse_cdh: ", {"cal_header", "cal_adjust", "cal_items"}),
    ("parse_cdh1: ", {"cal2_header", "cal2_items"}),
    ("parse_prot: ", {"dump_header", "dump_blank_line", "dumpline5_length", "dumpline6_length", "dump_address",
                      "dump_checksum", "log_pointer", "log_record"}),
]
CSV_EVENTS = {"new_timestamp", "oob_interval", "dose_rate_overflow", "dose_alarm", "dose_rate_alarm",
              "calibration_set"}


class Mismatch(Exception):
    pass


class Number(float):
    """A JSON number with a fraction or exponent, and its text."""

    def __new__(cls, text):
        number = float.__new__(cls, text)
        number.text = text
        return number


def expect(condition, what):
    if not condition:
        raise Mismatch(what)


def run(klreport, mode, path):
    done = subprocess.run([klreport, mode, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout


def no_constants(name):
    raise Mismatch("not a JSON number: " + name)


def read_lines(data):
    expect(data.endswith(b"\n"), "the output does not end in LF")
    expect(b"\r" not in data, "a CR in the output")
    objects = []
    for number, line in enumerate(data[:-1].split(b"\n"), 1):
        try:
            value = json.loads(line.decode("utf-8"), parse_constant=no_constants, parse_float=Number)
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            raise Mismatch("line %d: %s" % (number, e))
        expect(isinstance(value, dict), "line %d is not an object" % number)
        objects.append(value)
    return objects


def csv_time(iso):
    if iso is None:
        return "(ts conversion failed!!);;"
    expect(ISO_TIME.match(iso), "not an ISO 8601 UTC time: %r" % iso)
    t = datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ")
    return t.strftime("%d.%m.%Y;%H:%M:%S;")


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def is_shortest_float32(number):
    """Whether the text of `number` has no more significant digits than its
    float32 needs. A whole number is written out in full where that is no
    longer than with an exponent (169806848, not 1.6980685e+08)."""
    text = getattr(number, "text", str(number))
    if re.fullmatch(r"\d+", text):
        return as_float32(float(text)) == int(text)
    value = as_float32(float(text))
    digits = len(re.sub(r"^0+", "", re.sub(r"e.*$|[.\-]", "", text.lower())).rstrip("0")) or 1
    for shorter in range(1, digits):
        if as_float32(float("%.*e" % (shorter - 1, value))) == value:
            return False
    return True


def check_row(row):
    for key in ("time", "pulses", "interval_s", "cpm", "usv_h", "calibration_set"):
        expect(key in row, "row without %s: %r" % (key, row))
    expect(isinstance(row["pulses"], int) and row["pulses"] >= 0, "pulses: %r" % row)
    expect(row["calibration_set"] in (0, 1), "calibration set: %r" % row)
    if row["interval_s"] == 0:
        expect(row["cpm"] is None, "cpm of an interval of 0: %r" % row)
    else:
        expect(row["cpm"] == row["pulses"] * 60.0 / row["interval_s"], "cpm: %r" % row)
    rate = row["usv_h"]
    if rate is not None:
        expect(isinstance(rate, (int, float)) and rate >= 0, "dose rate: %r" % row)
        expect(is_shortest_float32(rate), "dose rate not the shortest text of its float32: %r" % row)
    check_sigma(row)


def check_sigma(row):
    """The uncertainty of a rate: none without a rate; else a float32 above 0
    even for 0 pulses, and, where the pulses are many enough for the rate's
    rounding not to matter, at least the sqrt(N)/N of the rate that a
    proportional conversion would give (the conversions rise faster)."""
    expect("usv_h_sigma" in row, "row without usv_h_sigma: %r" % row)
    sigma, rate = row["usv_h_sigma"], row["usv_h"]
    if rate is None:
        expect(sigma is None, "an uncertainty without a rate: %r" % row)
        return
    if sigma is None:  # a calibration item whose denominator falls to 0 within the spread
        return
    expect(isinstance(sigma, (int, float)) and sigma > 0, "usv_h_sigma: %r" % row)
    expect(is_shortest_float32(sigma), "usv_h_sigma not the shortest text of its float32: %r" % row)
    if row["pulses"] >= 1000 and rate > 0:
        expect(sigma >= 0.9 * rate / row["pulses"] ** 0.5, "usv_h_sigma below sqrt(N)/N of the rate: %r" % row)


def csv_line(item):
    """The CSV line of a row or event, without CR LF; None for the items the
    CSV report does not show."""
    if item["type"] == "row":
        rate = "NaN" if item["usv_h"] is None else "%f" % as_float32(item["usv_h"])
        return "%s%d;%d;%s;" % (csv_time(item["time"]), item["pulses"], item["interval_s"], rate)
    if item.get("kind") not in CSV_EVENTS:
        return None
    if "time" in item:
        return csv_time(item["time"]) + ";;;" + item["text"]
    return ";;;;;" + item["text"]


def check_against_csv(items, end, csv):
    text = csv.decode("latin-1")
    header = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n"
    if end["code"] in (2, 3):
        expect(text == end["message"] + "\r\n", "overflow message")
        expect(not items, "items of an overflowed run")
        return
    expect(text.startswith(header), "CSV header")
    body = text[len(header):]
    error = ""
    if end["code"] == 1:
        error = ("Error: " + end["message"] + "\r\n")[:SCRATCH]
        expect(body.endswith(error), "the CSV error line is not %r" % error)
        body = body[:len(body) - len(error)]
    expected = "".join(line + "\r\n" for line in map(csv_line, items) if line is not None)
    if len(header) + len(body) == REPORT_LIMIT:  # the CSV report was cut
        expect(expected.startswith(body), "the rows and events differ from the cut CSV report")
        expect(len(expected) > len(body), "a cut CSV report holds everything")
        return
    got = body.split("\r\n")
    want = expected.split("\r\n")
    for n, (a, b) in enumerate(zip(got, want), 1):
        expect(a == b, "CSV line %d: %r, JSON gives %r" % (n + 1, a, b))
    expect(len(got) == len(want), "CSV has %d lines, JSON %d" % (len(got), len(want)))


def check_device(device, text_report):
    if device["analyser"] is None:  # an overflow stops the run before the analyser
        expect(all(device[key] is None for key in DEVICE_LABELS.values()), "device fields without an analyser")
        return
    expect(device["analyser"].startswith("$Id: "), "analyser: %r" % device["analyser"])
    # A device line is cut after its 127th character and then loses its line
    # end: the next line follows on the same report line.
    report = text_report.decode("latin-1")
    for label, key in DEVICE_LABELS.items():
        value = device[key]
        at = report.find(label)
        if at < 0:
            expect(value is None, "%s: %r, but the text report has no line for it" % (key, value))
            continue
        start = at + len(label)
        end = report.find("\r\n", start)
        shown = report[start:min(end + 2 if end >= 0 else len(report), at + SCRATCH)]
        if shown == "N/A\r\n":
            expect(value is None, "%s: %r where the text report says N/A" % (key, value))
        else:
            expect(value is not None and (value + "\r\n")[:SCRATCH - len(label)] == shown,
                   "%s: %r, text report %r" % (key, value, shown))


def expected_summary(items, device):
    rows = [i for i in items if i["type"] == "row"]
    rated = [r for r in rows if r["usv_h"] is not None]
    kinds = [i.get("kind") for i in items if i["type"] == "event"]
    weighted = 0.0
    seconds = 0.0
    for r in rated:  # in log order, as the library adds them
        weighted += as_float32(r["usv_h"]) * r["interval_s"]
        seconds += r["interval_s"]
    gaps = 0
    seen_row = pending = False
    for i in items:  # a new timestamp or a stop between two rows breaks the log
        if i["type"] == "row":
            gaps += pending
            seen_row, pending = True, False
        elif i.get("kind") == "new_timestamp" or (i.get("kind") == "interval" and i["interval_s"] == 0):
            pending = pending or seen_row
    first = last = span = None
    # Rows before the log's first timestamp count from 1970: the log starts
    # with its first row after one, where there is such a row.
    timed, clock_set = [], False
    for i in items:
        clock_set = clock_set or i.get("kind") == "new_timestamp"
        if i["type"] == "row" and clock_set:
            timed.append(i)
    if rows:
        opening = timed[0] if timed else rows[0]
        first_start = datetime.datetime.strptime(opening["time"], "%Y-%m-%dT%H:%M:%SZ") - datetime.timedelta(
            seconds=opening["interval_s"])
        first = first_start.strftime("%Y-%m-%dT%H:%M:%SZ")
        last = rows[-1]["time"]
        span = int((datetime.datetime.strptime(last, "%Y-%m-%dT%H:%M:%SZ") - first_start).total_seconds())
    top = max(rated, key=lambda r: r["usv_h"]) if rated else None
    return {
        "firmware": device["firmware"],
        "device_type": device["device_type"],
        "serial": device["serial"],
        "first_time": first,
        "last_time": last,
        "span_s": span,
        "rows": len(rows),
        "rows_with_rate": len(rated),
        "pulses": sum(r["pulses"] for r in rows),
        "min_usv_h": min(r["usv_h"] for r in rated) if rated else None,
        "mean_usv_h": weighted / seconds if seconds > 0 else None,
        "max_usv_h": top["usv_h"] if top else None,
        "max_time": top["time"] if top else None,
        "dose_usv": weighted / 3600 if rated else None,
        "dose_alarms": kinds.count("dose_alarm"),
        "dose_rate_alarms": kinds.count("dose_rate_alarm"),
        "overflows": kinds.count("dose_rate_overflow"),
        "new_timestamps": kinds.count("new_timestamp"),
        "stops": sum(1 for i in items if i.get("kind") == "interval" and i["interval_s"] == 0),
        "gaps": gaps,
    }


def epoch(iso):
    return int((datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ") - datetime.datetime(1970, 1, 1)).total_seconds())


def expected_warnings(items):
    """The warnings the rows and new timestamps give, or None where a row has
    no printable time to reckon with."""
    found = {"clock_backwards": [], "clock_unset": []}
    clock_set = False
    previous_end = None
    row = 0
    for i in items:
        if i.get("kind") == "new_timestamp":
            clock_set = True
        if i["type"] != "row":
            continue
        if i["time"] is None:
            return None
        end = epoch(i["time"])
        start = end - i["interval_s"]
        if not clock_set:
            found["clock_unset"].append((row, i["time"], None))
        elif previous_end is not None and start < previous_end:
            found["clock_backwards"].append((row, i["time"], previous_end - start))
        previous_end = end
        row += 1
    warnings = []
    for kind in ("clock_backwards", "clock_unset"):
        if found[kind]:
            first_row, time, seconds = found[kind][0]
            warnings.append({"kind": kind, "row": first_row, "time": time, "seconds": seconds,
                             "count": len(found[kind])})
    return warnings


def check_summary_text(text, summary, end):
    lines = dict(line.split(" : ", 1) for line in text.decode("latin-1").split("\n") if " : " in line)
    expect(text.endswith(b"\n") and b"\r" not in text, "summary line ends")
    expect(lines["Rows      "] == "%d, %d with a dose rate" % (summary["rows"], summary["rows_with_rate"]),
           "summary rows: %r" % lines["Rows      "])
    expect(lines["Pulses    "] == str(summary["pulses"]), "summary pulses")
    dose = "N/A" if summary["dose_usv"] is None else "%.6f uSv" % summary["dose_usv"]
    expect(lines["Dose      "] == dose, "summary dose %r, JSON %r" % (lines["Dose      "], dose))
    expect(lines["Result    "].startswith("%d, " % end["code"]), "summary result")
    if summary["first_time"] is not None:
        expect(lines["First time"] == summary["first_time"].replace("T", " ").replace("Z", " UTC"), "first time")
    kinds = [w["kind"] for w in end["warnings"]]
    warnings = lines["Warnings  "]
    expect((warnings == "none") == (not kinds), "summary warnings %r, JSON %r" % (warnings, kinds))
    expect(("clock set back" in warnings) == ("clock_backwards" in kinds), "summary set-back %r" % warnings)
    expect(("before the clock was set" in warnings) == ("clock_unset" in kinds), "summary unset %r" % warnings)
    check_rates_text(lines["Dose rate "], summary)
    return lines["Counting  "]


def check_rates_text(rates, summary):
    """The summary's rates: each the JSON's to within half its last shown
    digit, with at most three significant figures."""
    if summary["min_usv_h"] is None:
        expect(rates == "N/A", "summary rates %r without a rate" % rates)
        return
    m = re.match(r"^min (\S+), mean (\S+), max (\S+) uSv/h$", rates)
    expect(m is not None, "summary rates %r" % rates)
    for text, key in zip(m.groups(), ("min_usv_h", "mean_usv_h", "max_usv_h")):
        if summary[key] is None:
            expect(text == "N/A", "summary %s %r" % (key, text))
            continue
        digits = text.split(".")[1] if "." in text else ""
        significant = re.sub(r"^0+", "", text.replace(".", ""))
        expect(len(significant.rstrip("0") if not digits else significant) <= 3, "summary %s %r: over 3 figures" % (
            key, text))
        place = -len(digits) if digits else len(text) - len(text.rstrip("0"))
        expect(abs(float(text) - summary[key]) <= 0.5 * 10.0 ** place * (1 + 1e-9),
               "summary %s %r, JSON %r" % (key, text, summary[key]))


def expected_counting(items):
    """The tube-health check's windows from the rows and events: runs of 30
    or more rows of one interval with no event between them, cut into
    windows of at most 200 rows of like length; D combined over them."""
    runs, run, interval = [], [], None
    for item in items:
        if item["type"] != "row" or item["interval_s"] != interval:
            runs.append(run)
            run = []
        if item["type"] == "row":
            interval = item["interval_s"]
            run.append(item["pulses"])
        else:
            interval = None
    runs.append(run)
    windows, empty = [], 0
    for run in runs:
        if len(run) < 30:
            continue
        while len(run) >= 400:  # a full buffer gives its first window
            windows.append(run[:200])
            run = run[200:]
        count = -(-len(run) // 200)
        cuts = [len(run) * i // count for i in range(count + 1)]
        windows += [run[cuts[i]:cuts[i + 1]] for i in range(count)]
    tested = [w for w in windows if sum(w) > 0]
    empty = len(windows) - len(tested)
    statistic = 0.0
    for w in tested:
        mean = sum(w) / len(w)
        statistic += sum((x - mean) ** 2 for x in w) / mean
    freedom = sum(len(w) - 1 for w in tested)
    return {"windows": len(tested), "rows": sum(len(w) for w in tested), "empty": empty,
            "min_rows": min(len(w) for w in tested) if tested else None,
            "max_rows": max(len(w) for w in tested) if tested else None,
            "dispersion": statistic / freedom if tested else None}


def check_counting(counting, items, text):
    want = expected_counting(items)
    for key, value in want.items():
        got = counting[key]
        if key == "dispersion" and value is not None:
            expect(abs(got - value) <= 1e-9 * max(1.0, value), "counting D %r, the rows give %r" % (got, value))
        else:
            expect(got == value, "counting %s %r, the rows give %r" % (key, got, value))
    windows = counting["windows"]
    expect(counting["level"] == (0.001 / windows if windows else None), "counting level %r" % counting["level"])
    expect(counting["over"] + counting["under"] <= windows, "counting flags %r" % counting)
    band = counting["band"]
    expect(band is None if windows == 0 else 0 < band[0] < 1 < band[1], "counting band %r" % band)
    if windows == 0:
        expect(text == "no run of 30 like rows to test", "summary counting %r" % text)
    else:
        expect(text.startswith("dispersion %.2f over %d window" % (counting["dispersion"], windows)),
               "summary counting %r, JSON %r" % (text, counting))
        expect(text.endswith(", none flagged") == (counting["over"] + counting["under"] == 0),
               "summary counting flags %r" % text)


def check_stop(end):
    message = end["message"]
    for start, kinds in STOP_KINDS:
        if message == start or (start is not None and message is not None and message.startswith(start)):
            expect(end["stop"] in kinds, "stop %r for the message %r" % (end["stop"], message))
            return
    raise Mismatch("no stop kind for the message %r" % message)


def check_transcript(klreport, path):
    status, data = run(klreport, "--json", path)
    objects = read_lines(data)
    expect(len(objects) >= 2, "fewer than two lines")
    device, items, end = objects[0], objects[1:-1], objects[-1]
    expect(device["type"] == "device", "the first line is not the device")
    expect(end["type"] == "end", "the last line is not the end")
    for item in items:
        expect(item["type"] in ("row", "event"), "between device and end: %r" % item)
        if item["type"] == "row":
            check_row(item)
        elif "time" in item:
            csv_time(item["time"])
    expect(status == (0 if end["code"] == 0 else 1), "exit status %d for code %d" % (status, end["code"]))
    expect((end["message"] is None) == (end["code"] == 0), "message of code %d" % end["code"])
    if end["code"] == 0:
        expect(end["line"] is None, "a line for a complete run")
    else:
        expect(end["line"] is None or end["line"] >= 1, "line %r" % end["line"])

    check_stop(end)
    check_against_csv(items, end, run(klreport, "--csv", path)[1])
    check_device(device, run(klreport, "--text", path)[1])
    check = run(klreport, "--check", path)[1].decode()
    expect(check.startswith("result: %d\nrows: %d\n" % (end["code"], end["summary"]["rows_with_rate"])),
           "pre-check %r" % check)
    want = expected_summary(items, device)
    for key, value in want.items():
        got = end["summary"][key]
        expect(got == value, "summary %s: %r, the lines give %r" % (key, got, value))
    expect(set(end["summary"]) == set(want), "summary keys")
    warnings = expected_warnings(items)
    if warnings is not None:
        expect(end["warnings"] == warnings, "warnings %r, the rows give %r" % (end["warnings"], warnings))
    counting = check_summary_text(run(klreport, "--summary", path)[1], end["summary"], end)
    check_counting(end["counting"], items, counting)
    return len(objects)


def main():
    klreport, dirs = sys.argv[1], sys.argv[2:]
    paths = sorted(p for d in dirs for p in glob.glob(os.path.join(d, "*.txt")) if not p.endswith((".report.txt",
                                                                                                     ".check.txt",
                                                                                                     ".summary.txt")))
    failed = 0
    lines = 0
    for path in paths:
        try:
            lines += check_transcript(klreport, path)
        except (Mismatch, KeyError) as e:
            failed += 1
            print("FAIL %s: %s" % (path, e))
    print("%d transcripts, %d JSON lines, %d failed" % (len(paths), lines, failed))
    if len(paths) < 30:
        print("FAIL: expected the examples and every generated transcript")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
