"""What read(), report() and precheck() take as a transcript, and the bytes
the library reads of it."""

from __future__ import annotations

import os
from typing import IO, Tuple, Union

# A transcript: its bytes, a file by its path, or an open binary file; a str
# is transcript text or a path (see transcript_bytes).
Transcript = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]

# The longest path a str can be; a longer str is text. 4096 bytes is Linux's
# PATH_MAX, above that of every other system.
PATH_MAX = 4096

# The name a transcript handed over as data goes by in messages.
NO_FILE = "<transcript>"


def latin1(text: str) -> bytes:
    """Transcript text as the 8-bit text the library reads: each character
    U+0000 to U+00FF one byte."""
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError as problem:
        bad = text[problem.start]
        raise ValueError(
            f"the transcript holds {bad!r} (U+{ord(bad):04X}) at position {problem.start}, "
            "which is not Latin-1 text; pass the bytes as the host recorded them instead"
        ) from None


def is_text(text: str) -> bool:
    """A str is transcript text when no path can be it: it holds a line end
    or a NUL, is empty, or is longer than a path. Every transcript that can
    be decoded holds a line end."""
    return not text or "\n" in text or "\r" in text or "\0" in text or len(text) > PATH_MAX


def read_file(path: Union[str, bytes]) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def transcript_bytes(transcript: Transcript) -> Tuple[bytes, str]:
    """The transcript's bytes and the name that messages give it (its path,
    the file object's name, or "<transcript>"). FileNotFoundError for a path
    that names no file; TypeError for anything else than the kinds above."""
    if isinstance(transcript, (bytes, bytearray, memoryview)):
        return bytes(transcript), NO_FILE
    if isinstance(transcript, str):
        if is_text(transcript):
            return latin1(transcript), NO_FILE
        return read_file(transcript), transcript
    if isinstance(transcript, os.PathLike):
        path = os.fspath(transcript)
        return read_file(path), os.fsdecode(path)
    read = getattr(transcript, "read", None)
    if callable(read):
        data = read()
        if isinstance(data, str):
            raise TypeError("the file was opened as text: open it in binary mode ('rb'), the transcript is 8-bit text")
        name = getattr(transcript, "name", None)
        return bytes(data), name if isinstance(name, str) else NO_FILE
    raise TypeError(
        "a transcript is bytes, a path (str or os.PathLike), a binary file, or str text with its line ends; "
        f"not {type(transcript).__name__}"
    )
