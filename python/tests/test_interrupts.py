"""Ctrl-C during a run: on the main thread SIGINT is taken when the run has
ended, by the handler that was in force, so that a run never returns a part
of its result; the handler is the same after the run; other threads run as
they do without it."""

from __future__ import annotations

import contextlib
import signal
import threading
import unittest
from unittest import mock

import klreport
import support
from klreport import _native, _readout

FW709 = support.example("fw709-two-sets")
CSV = support.example("fw709-two-sets", ".csv").decode("latin-1")
ROWS = 189


def whole_csv(value) -> bool:
    return value == CSV


def whole_readout(value) -> bool:
    return len(value.rows) == ROWS and value.result == klreport.Code.OK


def whole_run(value) -> bool:
    return value.result == klreport.Code.OK and value.rows == ROWS


def signal_at_entry(call_number: int):
    """A stand-in for _native.callback whose callbacks raise SIGINT at the
    entry of their `call_number`th call, before the package's own code in
    them runs: where a signal that arrived during the library's work has
    its Python handler run."""
    calls = [0]
    real = _native.callback

    def callback(kind, function):
        def entry(*args):
            calls[0] += 1
            if calls[0] == call_number:
                signal.raise_signal(signal.SIGINT)
            return function(*args)

        return real(kind, entry)

    return mock.patch.object(_native, "callback", callback)


class _SignalledLibrary:
    """The library, with SIGINT raised as the bulk read is called: read()
    makes no callback, so a signal during its run has its Python handler run
    as the foreign call returns, as this one has."""

    def __init__(self, real):
        self.real = real

    def __getattr__(self, name):
        return getattr(self.real, name)

    def klreport_read_columns(self, *args):
        signal.raise_signal(signal.SIGINT)
        return self.real.klreport_read_columns(*args)


def signal_in_library_call():
    return mock.patch.object(_readout, "lib", _SignalledLibrary(_readout.lib))


# (name, the call, whether what it returned is whole, the places to raise
# SIGINT at during the run, the last one late in it: a report of the example
# comes in one piece, and read() takes every item in bulk)
CALLS = (
    ("report", lambda: klreport.report(FW709), whole_csv, (lambda: signal_at_entry(1),)),
    ("read", lambda: klreport.read(FW709), whole_readout, (signal_in_library_call,)),
    ("run", lambda: klreport.run(FW709, "text", lambda piece: None), whole_run, (lambda: signal_at_entry(1),)),
)


def signal_in_event_body():
    """read()'s event handler raises SIGINT inside its body, at the second
    event."""
    real = _readout._Collector.event
    events = [0]

    def event(self, *args, **kwargs):
        events[0] += 1
        if events[0] == 2:
            signal.raise_signal(signal.SIGINT)
        real(self, *args, **kwargs)

    return mock.patch.object(_readout._Collector, "event", event)


class Handler:
    """A SIGINT handler of the caller's that counts its calls."""

    def __init__(self):
        self.calls = 0

    def __call__(self, number, frame):
        self.calls += 1


class Interrupts(unittest.TestCase):
    def setUp(self):
        self.addCleanup(signal.signal, signal.SIGINT, signal.getsignal(signal.SIGINT))
        signal.signal(signal.SIGINT, signal.default_int_handler)

    def check_interrupted(self, call, signal_source):
        with signal_source:
            with self.assertRaises(KeyboardInterrupt):
                call()
        self.assertIs(signal.getsignal(signal.SIGINT), signal.default_int_handler)

    def test_a_signal_during_the_run_raises_after_it(self):
        for name, call, _, sources in CALLS:
            for number, source in enumerate(sources):
                with self.subTest(name, source=number):
                    self.check_interrupted(call, source())

    def test_a_signal_in_a_callback_body_raises_after_the_run(self):
        def sink(piece):
            signal.raise_signal(signal.SIGINT)

        for name, call, source in (
            ("run", lambda: klreport.run(FW709, "csv", sink), contextlib.nullcontext()),
            ("read", lambda: klreport.read(FW709), signal_in_event_body()),
        ):
            with self.subTest(name):
                self.check_interrupted(call, source)

    def test_the_callers_handler_takes_it_after_a_whole_run(self):
        for name, call, whole, sources in CALLS:
            with self.subTest(name):
                handler = Handler()
                signal.signal(signal.SIGINT, handler)
                with sources[-1]():
                    value = call()
                self.assertTrue(whole(value), value)
                self.assertEqual(handler.calls, 1)
                self.assertIs(signal.getsignal(signal.SIGINT), handler)

    def test_an_ignored_signal_stays_ignored(self):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for name, call, whole, sources in CALLS:
            with self.subTest(name), sources[-1]():
                self.assertTrue(whole(call()))
            self.assertEqual(signal.getsignal(signal.SIGINT), signal.SIG_IGN)

    def test_an_exception_of_a_callback_is_raised_after_the_run(self):
        def sink(piece):
            raise ValueError("sink")

        real = _readout._Collector.event

        def event(self, *args, **kwargs):
            real(self, *args, **kwargs)
            raise LookupError("event")

        for name, call, raised in (
            ("run", lambda: klreport.run(FW709, "csv", sink), ValueError),
            ("read", lambda: klreport.read(FW709), LookupError),
        ):
            with self.subTest(name), mock.patch.object(_readout._Collector, "event", event):
                with self.assertRaises(raised):
                    call()
                self.assertIs(signal.getsignal(signal.SIGINT), signal.default_int_handler)

    def test_the_next_run_is_whole(self):
        with signal_in_library_call(), self.assertRaises(KeyboardInterrupt):
            klreport.read(FW709)
        self.assertTrue(whole_readout(klreport.read(FW709)))
        self.assertTrue(whole_csv(klreport.report(FW709)))

    def test_other_threads_leave_the_handler_alone(self):
        # signal.signal() raises ValueError outside the main thread: a run
        # that set a handler there would fail.
        handler = Handler()
        signal.signal(signal.SIGINT, handler)
        wrong = []

        def work():
            for name, call, whole, _ in CALLS:
                try:
                    if not whole(call()):
                        wrong.append(name)
                except BaseException as problem:  # noqa: BLE001 - reported by the test
                    wrong.append((name, problem))

        threads = [threading.Thread(target=work) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(wrong, [])
        self.assertIs(signal.getsignal(signal.SIGINT), handler)
        self.assertEqual(handler.calls, 0)


if __name__ == "__main__":
    unittest.main()
