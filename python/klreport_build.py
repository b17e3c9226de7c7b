"""The build backend of the Python package klreport (PEP 517), standard
library only.

pip install . builds the shared library libklreport.so and the klreport
command with CMake, or takes prebuilt ones from KLREPORT_LIBRARY and
KLREPORT_COMMAND, and puts the library into the wheel beside the package's
modules and the command among its scripts, which pip installs into the
environment's bin/ (python3 -m klreport runs it). Needing nothing but the standard library, the build works
offline in any virtual environment, with or without build isolation: a
fresh venv has no `wheel` package, without which setuptools cannot build a
wheel.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

PYTHON_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(PYTHON_DIR)
PACKAGE_DIR = os.path.join(PYTHON_DIR, "klreport")
LIBRARY_VARIABLE = "KLREPORT_LIBRARY"
LIBRARY_NAME = "libklreport.so"
COMMAND_VARIABLE = "KLREPORT_COMMAND"
COMMAND_NAME = "klreport"


def version() -> str:
    with open(os.path.join(SOURCE_DIR, "include", "klreport", "version.h"), encoding="ascii") as f:
        header = f.read()
    parts = [re.search(rf"#define KLREPORT_VERSION_{part} (\d+)", header) for part in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise RuntimeError("klreport: include/klreport/version.h has no KLREPORT_VERSION_MAJOR/MINOR/PATCH")
    return ".".join(part.group(1) for part in parts)


def metadata() -> str:
    return (
        "Metadata-Version: 2.1\n"
        "Name: klreport\n"
        f"Version: {version()}\n"
        "Summary: Reports and readings of a Geiger-Mueller counter's readout transcript\n"
        "Requires-Python: >=3.9\n"
        "Provides-Extra: pandas\n"
        'Requires-Dist: pandas; extra == "pandas"\n'
    )


def platform_tag() -> str:
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def run(command: list[str]) -> None:
    # pip shows a backend's standard output only when asked; errors go to the
    # user either way.
    print("klreport:", " ".join(command), file=sys.stderr)
    subprocess.run(command, check=True, stdout=sys.stderr)


def prebuilt(variable: str) -> str | None:
    path = os.environ.get(variable)
    if path and not os.path.isfile(path):
        raise RuntimeError(f"klreport: {variable}={path} is not a file")
    return path or None


def build_native(scratch: str) -> tuple[str, str]:
    """The shared library and the command for the wheel: KLREPORT_LIBRARY
    and KLREPORT_COMMAND, or a Release build of the source tree for what
    they do not name."""
    library, command = prebuilt(LIBRARY_VARIABLE), prebuilt(COMMAND_VARIABLE)
    if library and command:
        return library, command
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError(
            f"klreport: building the package needs cmake and a C++ compiler (Debian: apt-get install cmake g++),"
            f" or {LIBRARY_VARIABLE} and {COMMAND_VARIABLE} naming a prebuilt {LIBRARY_NAME} and {COMMAND_NAME}"
        )
    build = os.path.join(scratch, "build")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    # The static library's objects serve both: linked once more as the shared
    # library the package loads, and into a command that needs no library at
    # run time, wherever pip puts it.
    run(
        [cmake, "-S", SOURCE_DIR, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
         "-DKLREPORT_SHARED=OFF", "-DKLREPORT_BUILD_TESTS=OFF", "-DKLREPORT_BUILD_CLI=ON",
         "-DKLREPORT_BUILD_TOOLS=OFF", "-DKLREPORT_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
    )
    with open(os.path.join(build, "python", "native-targets.txt"), encoding="utf-8") as f:
        targets = f.read().split()
    run([cmake, "--build", build, "--parallel", str(os.cpu_count() or 1), "--target", *targets])
    with open(os.path.join(build, "python", "library-path.txt"), encoding="utf-8") as f:
        built_library = f.read().strip()
    with open(os.path.join(build, "python", "command-path.txt"), encoding="utf-8") as f:
        built_command = f.read().strip()
    return library or built_library, command or built_command


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def package_files() -> list[tuple[str, str]]:
    """(path in the wheel, file) for every module of the package, and the
    marker py.typed that tells type checkers its hints are to be read."""
    return [
        ("klreport/" + name, os.path.join(PACKAGE_DIR, name))
        for name in sorted(os.listdir(PACKAGE_DIR))
        if name.endswith(".py") or name == "py.typed"
    ]


def add(wheel: zipfile.ZipFile, records: list[str], name: str, data: bytes, mode: int = 0o644) -> None:
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    # A regular file's type bits with its mode: pip makes a file executable
    # only when they say it is a regular file with an x bit.
    info.external_attr = (stat.S_IFREG | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    wheel.writestr(info, data)
    records.append(record_line(name, data))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = f"py3-none-{platform_tag()}"
    dist_info = f"klreport-{version()}.dist-info"
    wheel_name = f"klreport-{version()}-{tag}.whl"
    with tempfile.TemporaryDirectory(prefix="klreport-build-") as scratch:
        library, command = build_native(scratch)
        records: list[str] = []
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w") as wheel:
            for name, path in package_files():
                with open(path, "rb") as f:
                    add(wheel, records, name, f.read())
            with open(library, "rb") as f:
                add(wheel, records, "klreport/" + LIBRARY_NAME, f.read(), 0o755)
            with open(command, "rb") as f:
                add(wheel, records, f"klreport-{version()}.data/scripts/{COMMAND_NAME}", f.read(), 0o755)
            add(wheel, records, f"{dist_info}/METADATA", metadata().encode("utf-8"))
            wheel_text = f"Wheel-Version: 1.0\nGenerator: klreport_build\nRoot-Is-Purelib: false\nTag: {tag}\n"
            add(wheel, records, f"{dist_info}/WHEEL", wheel_text.encode("ascii"))
            records.append(f"{dist_info}/RECORD,,")
            wheel.writestr(f"{dist_info}/RECORD", "\n".join(records) + "\n")
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    """The files git tracks, which hold everything the wheel is built from."""
    base = f"klreport-{version()}"
    tracked = subprocess.run(
        ["git", "-C", SOURCE_DIR, "ls-files", "-z"], check=True, capture_output=True
    ).stdout.decode("utf-8").split("\0")
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for path in filter(None, tracked):
            sdist.add(os.path.join(SOURCE_DIR, path), f"{base}/{path}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = metadata().encode("utf-8")
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return name
