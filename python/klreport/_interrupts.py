"""Ctrl-C during a run of the library.

Python runs its SIGINT handler at the next bytecode on the main thread. In a
run, that is inside one of the run's ctypes callbacks, and the handler may run
at the callback's entry, before any try in it: ctypes then prints the
KeyboardInterrupt as "Exception ignored on calling ctypes callback function"
and the run goes on without that piece of the report, or without that row. So
for the foreign call the main thread's SIGINT handler is one that only records
the signal, and the handler that was in force takes it once the call has
returned: Python's default handler then raises KeyboardInterrupt, and no
partial result is returned.
"""

from __future__ import annotations

import signal
import threading
from typing import Callable, TypeVar

T = TypeVar("T")


def _deferrable(handler) -> bool:
    # A handler of Python's own to run later. SIG_DFL ends the process in C,
    # SIG_IGN drops the signal, None is a handler set outside Python: each
    # does what it does without a partial result, and is left alone.
    return callable(handler)


def call(foreign: Callable[[], T]) -> T:
    """foreign(), with SIGINT deferred to its end on the main thread. Other
    threads never get the signal's handler run, and may not set one."""
    if threading.current_thread() is not threading.main_thread():
        return foreign()
    previous = signal.getsignal(signal.SIGINT)
    if not _deferrable(previous):
        return foreign()
    caught = []
    signal.signal(signal.SIGINT, lambda number, frame: caught.append(frame))
    try:
        value = foreign()
    finally:
        signal.signal(signal.SIGINT, previous)
        if caught:
            previous(signal.SIGINT, caught[0])
    return value
