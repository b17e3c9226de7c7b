#!/usr/bin/env python3
"""report() of the Python package on several threads at once: ctypes lets go
of the interpreter lock for the library's call, and every thread runs in a
state of its own, so the runs proceed in parallel. R runs on one thread
against THREADS threads of R / THREADS runs each, best of three, per format:

  KLREPORT_LIBRARY=build/python/libklreport.so PYTHONPATH=python \\
      /usr/bin/python3 bench/python_threads.py TRANSCRIPT [--threads 4] [--runs 32]

What is left serial is Python's own part of a run: the report's text made a
str and the sink's chunks joined under the interpreter lock.
"""

from __future__ import annotations

import argparse
import threading
import time

import klreport


def runs(data: bytes, mode: str, count: int) -> None:
    for _ in range(count):
        klreport.report(data, mode)


def best_of_three(work) -> float:
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def on_threads(data: bytes, mode: str, threads: int, each: int) -> None:
    workers = [threading.Thread(target=runs, args=(data, mode, each)) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("transcript")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--runs", type=int, default=32)
    args = parser.parse_args()
    with open(args.transcript, "rb") as f:
        data = f.read()
    each = args.runs // args.threads
    for mode in ("csv", "text", "json"):
        one = best_of_three(lambda: runs(data, mode, each * args.threads))
        many = best_of_three(lambda: on_threads(data, mode, args.threads, each))
        print(f"report({mode!r}) {each * args.threads} runs: 1 thread {one * 1e3:.1f} ms, "
              f"{args.threads} threads x {each} {many * 1e3:.1f} ms: {one / many:.2f}x")


if __name__ == "__main__":
    main()
