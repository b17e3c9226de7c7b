#!/usr/bin/env python3
"""Holds the README and the manual in docs/ to the tree they describe.

    docs_check.py SOURCE_DIR     checks the pages of SOURCE_DIR
    docs_check.py --self-test    shows that each check catches its fault

- Every relative link of README.md, docs/*.md and bench/README.md names a
  file that exists, and with "#" a heading of that page (as the anchors of a
  rendered page are made from its headings).
- Every code block of the README is one of the manual's, word for word: the
  manual's blocks are compiled and run by the suite, so the README shows
  nothing that is not checked there.
- The facade program on the library page is examples/facade_example.cpp,
  which the suite builds and runs.
- The README stays a front door: at most 250 lines.
"""

from __future__ import annotations

import glob
import os
import re
import sys
import tempfile
import textwrap

README_MOST_LINES = 250
FENCE = re.compile(r"^( *)(```+)(.*)$")
LINK = re.compile(r"!?\[[^\]]*\]\(([^()\s]+)\)")
CODE_SPAN = re.compile(r"`[^`\n]*`")


def pages(root: str) -> list[str]:
    found = [os.path.join(root, "README.md"), os.path.join(root, "bench", "README.md")]
    found += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return [page for page in found if os.path.isfile(page)]


def split(text: str) -> tuple[list[tuple[int, str]], list[str]]:
    """The lines outside code blocks (with their numbers) and the code blocks,
    each without the indentation of its fence."""
    prose, blocks = [], []
    block, indent = None, 0
    for number, line in enumerate(text.split("\n"), 1):
        fence = FENCE.match(line)
        if block is None:
            if fence:
                block, indent = [], len(fence.group(1))
            else:
                prose.append((number, line))
        elif fence and fence.group(3).strip() == "":
            blocks.append("\n".join(block))
            block = None
        else:
            block.append(line[indent:] if line[:indent].strip() == "" else line)
    if block is not None:
        raise ValueError("a code block without its closing fence")
    return prose, blocks


def anchor(heading: str) -> str:
    """The anchor a rendered page gives a heading: lower case, punctuation
    dropped, spaces as hyphens."""
    text = CODE_SPAN.sub(lambda m: m.group(0)[1:-1], heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text: str) -> set[str]:
    seen: dict[str, int] = {}
    for _, line in split(text)[0]:
        heading = re.match(r"^#{1,6} +(.*?) *#*$", line)
        if heading:
            name = anchor(heading.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            if count:
                seen[f"{name}-{count}"] = 1
    return set(seen)


def read(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


def link_faults(root: str, page: str) -> list[str]:
    faults = []
    name = os.path.relpath(page, root)
    # The prose with the code blocks blanked, so that a link wrapped over two
    # lines is found and each keeps its line number.
    text = read(page)
    prose = [""] * (text.count("\n") + 1)
    for number, line in split(text)[0]:
        prose[number - 1] = CODE_SPAN.sub(lambda m: "x" * len(m.group(0)), line)
    joined = "\n".join(prose)
    for found in LINK.finditer(joined):
        number, target = joined.count("\n", 0, found.start()) + 1, found.group(1)
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # a URL: not ours to check
        path, _, fragment = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(resolved):
            faults.append(f"{name}:{number}: {target}: no such file")
        elif fragment and resolved.endswith(".md") and fragment not in anchors(read(resolved)):
            faults.append(f"{name}:{number}: {target}: no heading #{fragment} in {os.path.relpath(resolved, root)}")
    return faults


def front_door_faults(root: str) -> list[str]:
    readme = read(os.path.join(root, "README.md"))
    faults = []
    lines = readme.count("\n")
    if lines > README_MOST_LINES:
        faults.append(f"README.md: {lines} lines, more than {README_MOST_LINES}: move the text into docs/")
    manual = set()
    for page in glob.glob(os.path.join(root, "docs", "*.md")):
        manual.update(split(read(page))[1])
    for block in split(readme)[1]:
        if block not in manual:
            first = block.split("\n", 1)[0]
            faults.append(f"README.md: the block beginning {first!r} is in no page of docs/")
    return faults


def facade_faults(root: str) -> list[str]:
    with open(os.path.join(root, "examples", "facade_example.cpp"), encoding="utf-8") as f:
        program = "".join(line for line in f if not line.startswith("//")).rstrip("\n")
    if program not in split(read(os.path.join(root, "docs", "library.md")))[1]:
        return ["docs/library.md: its facade program is not examples/facade_example.cpp"]
    return []


def faults(root: str) -> list[str]:
    found = front_door_faults(root) + facade_faults(root)
    for page in pages(root):
        found += link_faults(root, page)
    return found


FACADE = "#include <klreport/klreport.h>\nint main() {}\n"
GOOD = {
    "README.md": "# k\n\nSee [the formats](docs/formats.md#json-lines).\n\n```sh\n./scripts/test\n```\n",
    "docs/formats.md": "# The formats\n\n## JSON Lines\n\n[back](../README.md) [tests](testing.md#the-test-command)\n",
    "docs/testing.md": "# Testing\n\n## The test command\n\n   ```sh\n   ./scripts/test\n   ```\n",
    "docs/library.md": "# The library\n\n```cpp\n" + FACADE + "```\n",
    "examples/facade_example.cpp": "// The facade.\n" + FACADE,
}
# Each fault planted in the good tree, and the words its report must hold.
PLANTED = [
    ("a link to a missing page", "README.md", ("(docs/formats.md#json-lines)", "(docs/format.md)"), "no such file"),
    ("a link to a missing heading", "docs/formats.md", ("testing.md#the-test-command", "testing.md#the-tests"), "no heading #the-tests"),
    ("a link to a missing heading of its own page", "docs/formats.md", ("(../README.md)", "(#json)"), "no heading #json"),
    ("a README block the manual lacks", "README.md", ("./scripts/test\n", "./scripts/tests\n"), "in no page of docs/"),
    ("a facade program not the example's", "docs/library.md", ("int main() {}", "int main() { return 1; }"), "facade"),
    ("a wrapped link to a missing page", "docs/formats.md", ("[back](../README.md)", "[back\nagain](../READ.md)"), "formats.md:5: ../READ.md: no such file"),
    ("a README too long", "README.md", ("# k\n", "# k\n" + "\n" * README_MOST_LINES), "more than 250"),
]


def self_test() -> int:
    with tempfile.TemporaryDirectory() as root:
        def write(files: dict[str, str]) -> None:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                    f.write(text)

        write(GOOD)
        failed = 0
        if faults(root):
            print("the good tree has faults:", faults(root))
            failed += 1
        for what, name, (old, new), expected in PLANTED:
            assert old in GOOD[name], what
            write({name: GOOD[name].replace(old, new)})
            found = faults(root)
            if not any(expected in fault for fault in found):
                print(f"{what}: not caught as {expected!r}; found {found}")
                failed += 1
            write({name: GOOD[name]})
    print(f"{len(PLANTED) + 1 - failed} of {len(PLANTED) + 1} cases right")
    return 1 if failed else 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(textwrap.dedent(__doc__).split("\n\n")[1], file=sys.stderr)
        return 2
    found = faults(sys.argv[1])
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
