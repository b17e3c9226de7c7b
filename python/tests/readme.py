"""The README's "Python" section as a reader follows it: the command that
makes the virtual environment and installs the package, and the example.
The tests run them, and so does CI; docs/python.md shows the same two
blocks, which the docs check (tests/docs/docs_check.py) holds to these:

    python3 python/tests/readme.py install    prints the install command
    python3 python/tests/readme.py example    prints the example
"""

from __future__ import annotations

import os
import re
import sys

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def section() -> str:
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## Python\n")
    end = text.find("\n## ", start + 1)
    return text[start : end if end >= 0 else len(text)]


def first_block(language: str) -> str:
    found = re.search(rf"```{language}\n(.*?)```", section(), re.S)
    if found is None:
        raise LookupError(f"the README's Python section has no {language} block")
    return found.group(1)


def install_command() -> str:
    """The install command, run from the repository root."""
    return first_block("sh")


def example() -> str:
    """The example, run from the repository root in the installed venv."""
    return first_block("python")


if __name__ == "__main__":
    blocks = {"install": install_command, "example": example}
    if len(sys.argv) != 2 or sys.argv[1] not in blocks:
        sys.exit("usage: readme.py install|example")
    sys.stdout.write(blocks[sys.argv[1]]())
