"""Where python3 -m klreport reads and writes, as the klreport command does:
a report file is replaced only by a whole report, and the transcript is
never its own output."""

from __future__ import annotations

import errno
import os
import stat
import sys
import tempfile
from typing import BinaryIO, Optional


class FileError(Exception):
    """An I/O error, said as "NAME: reason"."""


def reason(problem: OSError) -> str:
    return problem.strerror or str(problem)


def status_of(path_or_fd) -> Optional[os.stat_result]:
    try:
        return os.stat(path_or_fd)
    except (OSError, ValueError):
        return None


def read_transcript(path: str) -> tuple[bytes, os.stat_result]:
    """The bytes of the transcript ("-": standard input) and its status."""
    name = "standard input" if path == "-" else path
    try:
        if path == "-":
            return sys.stdin.buffer.read(), os.fstat(0)
        with open(path, "rb") as f:
            status = os.fstat(f.fileno())
            if stat.S_ISDIR(status.st_mode):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
            return f.read(), status
    except OSError as problem:
        raise FileError(f"{name}: {reason(problem)}") from None


def is_input_file(input_status: Optional[os.stat_result], output: str) -> bool:
    """Whether `output` ("-": standard output) is the regular file the
    transcript is."""
    found = status_of(1 if output == "-" else output)
    if input_status is None or found is None:
        return False
    regular = stat.S_ISREG(input_status.st_mode) and stat.S_ISREG(found.st_mode)
    return regular and (input_status.st_dev, input_status.st_ino) == (found.st_dev, found.st_ino)


def new_file_mode() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def write_in_place(out: BinaryIO, chunks: list[bytes]) -> None:
    for chunk in chunks:
        out.write(chunk)
    out.flush()


def write_beside(target: str, mode: int, chunks: list[bytes]) -> None:
    """Writes a temporary file in the target's directory and renames it over
    the target, which so stays as it was on any failure."""
    fd, temporary = tempfile.mkstemp(prefix=".klreport-", dir=os.path.dirname(target) or ".")
    try:
        with os.fdopen(fd, "wb") as out:
            write_in_place(out, chunks)
            os.fchmod(out.fileno(), mode)
            os.fsync(out.fileno())
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def write_report(path: str, chunks: list[bytes]) -> None:
    """Writes the report to `path` ("-": standard output). An existing
    regular file keeps its mode and, through a symbolic link, its place; a
    terminal, a pipe or a device is written in place."""
    name = "standard output" if path == "-" else path
    try:
        if path == "-":
            return write_in_place(sys.stdout.buffer, chunks)
        found = status_of(path)
        if found is not None and stat.S_ISDIR(found.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
        if found is not None and not stat.S_ISREG(found.st_mode):
            with open(path, "wb") as out:
                return write_in_place(out, chunks)
        if found is None:
            return write_beside(path, new_file_mode(), chunks)
        write_beside(os.path.realpath(path), stat.S_IMODE(found.st_mode), chunks)
    except OSError as problem:
        raise FileError(f"{name}: {reason(problem)}") from None
