#!/usr/bin/env python3
"""The Python package's read against pandas' own reader and the C read, side
by side on one transcript (the maximal log by default), best of N:

  read()                       klreport.read(data)
  read()+to_dataframe()        klreport.read(data).to_dataframe()
  to_dataframe()               on a readout already read
  pandas.read_csv CSV report   pandas.read_csv of the CSV report (";", CR LF)
  pandas.read_csv rows CSV     pandas.read_csv of --rows, parse_dates=["time"]
  C read                       klreport_read with no callbacks, through ctypes
  C read_columns               klreport_read_columns into the arrays, ctypes
  read() x 4 threads           four threads each read() R times against one
                               thread reading 4 R times, best of N / 4, on
                               the maximal log and on a typical one (about
                               300 rows)

  KLREPORT_LIBRARY=build/libklreport.so PYTHONPATH=python \\
      /usr/bin/python3 bench/python_read.py [TRANSCRIPT] [--repeat N]

Without TRANSCRIPT it asks klreport_corpus (KLREPORT_CORPUS, default
build-bench/bench/klreport_corpus) to write the benchmark transcripts and
takes the maximal one; the threads run on the maximal and the typical one
of the corpus, or on TRANSCRIPT alone.
"""

from __future__ import annotations

import argparse
import io
import os
import platform
import subprocess
import sys
import tempfile
import threading
import time

import klreport
from klreport import _native, _readout


def best(call, repeat: int) -> float:
    """The fastest of `repeat` runs of call(), in milliseconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times) * 1000


def corpus_transcripts(*names: str) -> list[bytes]:
    """The benchmark transcripts of these names, as klreport_corpus writes
    them."""
    corpus = os.environ.get("KLREPORT_CORPUS", "build-bench/bench/klreport_corpus")
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([corpus, "write", scratch], check=True, capture_output=True)
        transcripts = []
        for name in names:
            with open(os.path.join(scratch, name + ".txt"), "rb") as f:
                transcripts.append(f.read())
        return transcripts


def maximal_transcript() -> bytes:
    return corpus_transcripts("maximal-7.09")[0]


def c_read(data: bytes) -> None:
    found = _native.new_result()
    _native.lib.klreport_read(data, len(data), 0, None, None, found)


def c_read_columns(data: bytes, columns: _readout.Columns) -> None:
    found = _native.new_result()
    struct = columns.struct()
    _native.lib.klreport_read_columns(data, len(data), 0, struct, None, None, found)


def threads(data: bytes, count: int, each: int) -> float:
    """Milliseconds for `count` threads each reading `each` times."""
    def work():
        for _ in range(each):
            klreport.read(data)

    workers = [threading.Thread(target=work) for _ in range(count)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return (time.perf_counter() - start) * 1000


def thread_figures(name: str, data: bytes, each: int, repeat: int) -> str:
    """read() 4 * each times on one thread against 4 threads of `each`,
    each the best of `repeat`."""
    one = min(threads(data, 1, 4 * each) for _ in range(repeat))
    four = min(threads(data, 4, each) for _ in range(repeat))
    return (
        f"  read() x {4 * each} on {name}: 1 thread {one:.1f} ms, 4 threads x {each} {four:.1f} ms:"
        f" {one / four:.2f}x"
    )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("transcript", nargs="?")
    parser.add_argument("--repeat", type=int, default=30)
    args = parser.parse_args()
    import pandas

    if args.transcript:
        data = open(args.transcript, "rb").read()
        thread_runs = [("the transcript", data)]
    else:
        data, typical = corpus_transcripts("maximal-7.09", "typical-7.09")
        thread_runs = [("the maximal log", data), ("a typical log", typical)]
    readout = klreport.read(data)
    csv_report = klreport.report(data, "csv")
    rows_csv = klreport.report(data, "rows")
    columns = _readout.Columns(len(readout.rows))
    n = args.repeat
    figures = [
        ("read()", best(lambda: klreport.read(data), n)),
        ("read()+to_dataframe()", best(lambda: klreport.read(data).to_dataframe(), n)),
        ("to_dataframe()", best(readout.to_dataframe, n)),
        ("pandas.read_csv CSV report", best(lambda: pandas.read_csv(io.StringIO(csv_report), sep=";"), n)),
        (
            "pandas.read_csv rows CSV",
            best(lambda: pandas.read_csv(io.StringIO(rows_csv), parse_dates=["time"]), n),
        ),
        ("C read", best(lambda: c_read(data), n)),
        ("C read_columns", best(lambda: c_read_columns(data, columns), n)),
    ]
    print(f"transcript: {len(data)} bytes, {len(readout.rows)} rows, {len(readout.events)} events")
    print(f"machine: {platform.processor() or platform.machine()}, {os.cpu_count()} cores; Python {platform.python_version()},"
          f" pandas {pandas.__version__}; best of {n}")
    for name, ms in figures:
        print(f"  {name:28s} {ms:8.2f} ms")
    for name, transcript in thread_runs:
        # about 100 ms of reading a run, whatever the log's size
        single = best(lambda: klreport.read(transcript), n) / 1000
        each = max(1, int(0.1 / single / 4))
        print(f"  read() on {name}: {single * 1000:.3f} ms")
        print(thread_figures(name, transcript, each, max(3, n // 4)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
