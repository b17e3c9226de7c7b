"""The command line of python3 -m klreport: the klreport command's options,
taken the GNU way (long options by any unique prefix, short options in
clusters, options and the file in any order, "--" ending the options), with
its one-line usage errors."""

from __future__ import annotations

import os
from typing import NamedTuple, Optional

PROGRAM = "python3 -m klreport"


class Mode(NamedTuple):
    name: str  # the long option without its "--"
    format: str  # what klreport.run() is given
    writes_report: bool  # False: the three lines of the pre-check's counts
    help: str


# The first row is the default.
MODES = (
    Mode("csv", "csv", True, "CSV report, a row per interval and per event (default)"),
    Mode("text", "text", True, "text report: the device information, then the log"),
    Mode("check", "precheck", False, "pre-check: result, data rows and logging interval"),
    Mode("json", "json", True, "JSON Lines: the device, every row and event, the end and summary"),
    Mode("summary", "summary", True, "summary: span, rows, dose rates, dose, alarms, gaps"),
    Mode("svg", "svg", True, "SVG plot of the dose rate over time, with its events"),
    Mode("html", "html", True, "HTML page: device, summary, plot, events and every row"),
)

# The options besides the modes: (long name, short letter, takes a file
# name, as --help shows them, help).
FIXED_OPTIONS = (
    ("salvage", None, False, "    --salvage", "decode a garbled log dump up to its last verified line"),
    ("output", "o", True, "-o, --output=FILE", "write to FILE, not to standard output"),
    ("help", "h", False, "-h, --help", "show this help and exit"),
    ("version", "V", False, "-V, --version", "show the version and exit"),
)

# The command's batch mode, (long name, short letter, takes an argument):
# known here so that prefixes and clusters resolve as the command resolves
# them, and refused, since this module converts one transcript.
BATCH_OPTIONS = (
    ("out-dir", "d", True),
    ("jobs", "j", True),
    ("glob", None, True),
    ("skip-existing", None, False),
    ("quiet", "q", False),
)
BATCH_NAMES = tuple(b[0] for b in BATCH_OPTIONS)

# Every long option in the order a list of ambiguous ones names them.
LONG_NAMES = tuple(m.name for m in MODES) + tuple(f[0] for f in FIXED_OPTIONS) + BATCH_NAMES
SHORT_NAMES = {f[1]: f[0] for f in FIXED_OPTIONS + BATCH_OPTIONS if f[1]}


class UsageError(Exception):
    """A usage error, in the one line the command gives it."""


class Options:
    def __init__(self) -> None:
        self.mode = MODES[0]
        self.input = "-"  # "-": standard input
        self.output = "-"  # "-": standard output
        self.salvage = False
        self.help = False
        self.version = False


def quoted(text: str) -> str:
    return "'" + text + "'"


def long_option(typed: str) -> str:
    """The long option that `typed` ("--name" or "--name=value") is or
    abbreviates."""
    name = typed[2:].partition("=")[0]
    if name in LONG_NAMES:
        return name
    matches = [n for n in LONG_NAMES if n.startswith(name)]
    if len(matches) == 1:
        return matches[0]
    given = quoted(typed.partition("=")[0])
    if not matches:
        raise UsageError("unknown option " + given)
    raise UsageError(f"option {given} is ambiguous: " + ", ".join("--" + m for m in matches))


class _Parser:
    def __init__(self, argv: list[str]) -> None:
        self.args = argv
        self.at = 0
        self.options = Options()
        self.chosen: Optional[Mode] = None
        self.files: list[str] = []

    def next_arg(self) -> Optional[str]:
        if self.at == len(self.args):
            return None
        self.at += 1
        return self.args[self.at - 1]

    def take(self, name: str, value: Optional[str] = None) -> None:
        if name in BATCH_NAMES:
            raise UsageError(
                f"--{name}: the batch mode (--out-dir) is the klreport command's; {PROGRAM} converts one transcript"
            )
        mode = next((m for m in MODES if m.name == name), None)
        if mode is not None:
            if self.chosen is not None and self.chosen != mode:
                raise UsageError(f"--{self.chosen.name} and --{mode.name}: give one report mode at most")
            self.chosen = mode
        elif name == "output":
            if value == "":
                raise UsageError("the output file name is empty")
            self.options.output = value
        else:
            setattr(self.options, name, True)

    def take_long(self, typed: str) -> None:
        name = long_option(typed)
        has_value = "=" in typed
        value = typed.partition("=")[2]
        if name in BATCH_NAMES:
            return self.take(name)
        if name != "output":
            if has_value:
                raise UsageError(f"option {quoted('--' + name)} takes no argument")
            return self.take(name)
        if not has_value:
            value = self.next_arg()
            if value is None:
                raise UsageError(f"option {quoted(typed)} needs a file name")
        self.take(name, value)

    def take_short(self, cluster: str) -> None:
        for at in range(1, len(cluster)):
            letter = cluster[at]
            if letter not in SHORT_NAMES:
                raise UsageError("unknown option " + quoted("-" + letter))
            if letter != "o":
                self.take(SHORT_NAMES[letter])
                continue
            value = cluster[at + 1 :] or self.next_arg()
            if value is None:
                raise UsageError("option '-o' needs a file name")
            return self.take("output", value)

    def parse(self) -> Options:
        # As getopt_long: the file may come before options, unless
        # POSIXLY_CORRECT asks for options first.
        in_order = "POSIXLY_CORRECT" in os.environ
        while True:
            arg = self.next_arg()
            if arg is None:
                break
            if arg == "--":
                self.files.extend(self.args[self.at :])
                break
            if arg.startswith("--"):
                self.take_long(arg)
            elif arg.startswith("-") and arg != "-":
                self.take_short(arg)
            elif in_order:
                self.files.extend(self.args[self.at - 1 :])
                break
            else:
                self.files.append(arg)
        if self.chosen is not None:
            self.options.mode = self.chosen
        if self.files:
            self.options.input = self.files[0]
        if len(self.files) > 1:
            raise UsageError(f"only one transcript may be given, {quoted(self.files[1])} is a second")
        return self.options


def parse(argv: list[str]) -> Options:
    """The options of `argv` (without the program name); UsageError for a
    usage error."""
    return _Parser(argv).parse()


def usage_text() -> str:
    lines = [
        f"Usage: {PROGRAM} [OPTION]... [FILE]",
        "Turn the readout transcript of a Geiger-Mueller counter into a report.",
        "With no FILE, or when FILE is -, read standard input.",
        "",
        "Report modes (one at most):",
    ]
    lines += [f"      --{m.name:<16} {m.help}" for m in MODES]
    lines += ["", "Options:"]
    lines += [f"  {forms:<22} {help_text}" for _, _, _, forms, help_text in FIXED_OPTIONS]
    lines += [
        "",
        "Exit status:",
        "  0  every log was decoded whole",
        "  1  a report ends in an error line or is an overflow message",
        "  2  a usage or I/O error, or a file that could not be read or written",
    ]
    return "\n".join(lines) + "\n"
