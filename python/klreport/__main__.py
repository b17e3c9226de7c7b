"""python3 -m klreport: the klreport command that was installed with the
package (pip puts it into the environment's bin/), run in this process's
place. Its options, output, messages and exit status are the command's.
"""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import sysconfig
from typing import Iterator, Optional

COMMAND_VARIABLE = "KLREPORT_COMMAND"
NAME = "klreport.exe" if os.name == "nt" else "klreport"
PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

# As a shell says that it found no command, or could not run the one it found.
EXIT_NOT_FOUND = 127
EXIT_NOT_RUN = 126


def installed_with_the_package() -> Optional[str]:
    """The command among the files pip installed with this copy of the
    package (its RECORD), wherever the scheme put them: a venv's bin/,
    --user's, --prefix's."""
    try:
        from importlib import metadata

        distribution = metadata.distribution("klreport")
        ours = os.path.realpath(distribution.locate_file("klreport/__init__.py"))
    except Exception:  # noqa: BLE001 - not installed by pip, or its metadata unreadable
        return None
    if ours != os.path.realpath(os.path.join(PACKAGE_DIR, "__init__.py")):
        return None  # the metadata of another copy of klreport on sys.path
    for path in distribution.files or ():
        if path.name == NAME and path.parent.name in ("bin", "Scripts"):
            return os.path.normpath(str(distribution.locate_file(path)))
    return None


def install_prefix() -> Optional[str]:
    """PREFIX where the package is PREFIX/lib/pythonX.Y/site-packages/klreport
    (or dist-packages, lib/python3 for Debian's /usr), as cmake --install
    puts it; the command is then in PREFIX/bin."""
    packages = os.path.dirname(PACKAGE_DIR)
    python = os.path.dirname(packages)
    lib = os.path.dirname(python)
    if (
        os.path.basename(packages) in ("site-packages", "dist-packages")
        and os.path.basename(python).startswith("python")
        and os.path.basename(lib) in ("lib", "lib64")
    ):
        return os.path.dirname(lib)
    return None


def candidates() -> Iterator[tuple[str, str]]:
    """Where the command may be, in the order it is looked for, each with
    the reason it is looked for there."""
    configured = os.environ.get(COMMAND_VARIABLE)
    if configured:
        yield configured, "from " + COMMAND_VARIABLE
    installed = installed_with_the_package()
    if installed:
        yield installed, "installed with the package"
    prefix = install_prefix()
    if prefix:
        yield os.path.join(prefix, "bin", NAME), "the bin/ of the prefix the package is installed below"
    for scheme in dict.fromkeys((sysconfig.get_default_scheme(), f"{os.name}_user")):
        try:
            scripts = sysconfig.get_path("scripts", scheme)
        except KeyError:
            continue
        yield os.path.join(scripts, NAME), f"this interpreter's scripts directory ({scheme})"


def find() -> tuple[Optional[str], list[str]]:
    looked = []
    for path, reason in candidates():
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path, looked
        looked.append(f"  {path} ({reason})")
    return None, looked


def main() -> int:
    command, looked = find()
    if command is None:
        print(
            "klreport: the klreport command was not found. Looked at:\n" + "\n".join(looked) + "\n"
            f"Install the package with pip, which installs the command, or set {COMMAND_VARIABLE} to its path.",
            file=sys.stderr,
        )
        return EXIT_NOT_FOUND
    argv = [NAME, *sys.argv[1:]]
    if os.name == "nt":
        return subprocess.run([command, *argv[1:]]).returncode
    # Python ignores SIGPIPE and SIGXFSZ, and the command would inherit that:
    # a closed pipe or a full file-size limit would be an error message
    # instead of the quiet end that they are for every other command.
    # (A signal ignored by whoever started Python stays ignored: Python
    # leaves SIGINT so, and exec keeps it.)
    for name in ("SIGPIPE", "SIGXFSZ"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), signal.SIG_DFL)
    try:
        os.execv(command, argv)
    except OSError as problem:
        print(f"klreport: {command}: cannot run it: {problem.strerror}", file=sys.stderr)
        return EXIT_NOT_RUN


if __name__ == "__main__":
    sys.exit(main())
