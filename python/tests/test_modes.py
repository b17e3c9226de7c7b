"""One table of the report modes. The command's table (cli/modes.h) is the
source; the package's MODES and the web module's FORMAT must say the same:
every mode by its name, with the library format it runs (its value taken
from the C header), its batch extension and its help line."""

from __future__ import annotations

import os
import re
import unittest

import klreport
import support
from klreport import _modes
from test_layout import header_enum

# Modes the web module (web/api.js) does not offer yet. A name leaves this
# set when it gets there: the test then fails until it is taken out.
NOT_YET_IN_WEB: set = set()


def source(*parts: str) -> str:
    with open(os.path.join(support.SOURCE_DIR, *parts), encoding="utf-8") as f:
        return f.read()


def command_modes() -> list[tuple[str, int, str, str]]:
    """(name, format code, extension, help) of every row of cli/modes.h's
    kModes, in order."""
    table = re.search(r"kModes\[\] = \{(.*?)\n\};", source("cli", "modes.h"), re.S).group(1)
    codes = header_enum("klreport_format", "KLREPORT_")
    rows = re.findall(
        r'\{"(\w+)",\s*KLREPORT_(\w+),\s*shape_E::\w+,\s*"((?:[^"\\]|\\.)*)",\s*"([^"]*)"\}', table, re.S
    )
    return [(name, codes[fmt], extension, help_text) for name, fmt, help_text, extension in rows]


class Modes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.command = command_modes()

    def test_the_command_table_was_read_whole(self):
        table = re.search(r"kModes\[\] = \{(.*?)\n\};", source("cli", "modes.h"), re.S).group(1)
        self.assertEqual(len(self.command), table.count("shape_E::"))
        self.assertGreaterEqual(len(self.command), 8)

    def test_the_package_has_the_commands_modes(self):
        package = [(m.name, m.format, m.extension, m.help) for m in _modes.MODES]
        self.assertEqual(package, self.command)
        self.assertEqual(list(klreport.FORMATS), [name for name, *_ in self.command])

    def test_the_web_module_has_the_commands_formats(self):
        found = re.search(r"Module\['FORMAT'\] = (?:Object\.freeze\()?\{([^}]*)\}", source("web", "api.js"))
        web = {name.lower(): int(code) for name, code in re.findall(r"(\w+): (\d+)", found.group(1))}
        web["check"] = web.pop("precheck")  # the module names the pre-check by its C name
        expected = {name: code for name, code, _, _ in self.command if name not in NOT_YET_IN_WEB}
        self.assertEqual(web, expected)


class EveryModeName(unittest.TestCase):
    """report() takes every mode name of the command (test_examples holds
    each to its golden file)."""

    def test_precheck_is_the_checks_earlier_name(self):
        transcript = support.example("fw709-two-sets")
        self.assertEqual(klreport.report(transcript, "precheck"), klreport.report(transcript, "check"))
        self.assertEqual(klreport.run(transcript, "check").rows, 189)


if __name__ == "__main__":
    unittest.main()
