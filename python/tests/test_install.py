"""The package installs offline: pip into a fresh virtual environment, from
the source tree's root and from python/, and cmake --install below a prefix;
each installed copy finds its own library and reads an example, and
python3 -m klreport runs the command installed with it."""

from __future__ import annotations

import importlib.util
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

import klreport
import readme
import support

FIRST_ROW = "Row(time=datetime.datetime(2026, 12, 20, 9, 20, 30, tzinfo=datetime.timezone.utc), pulses=94, "
READ_FIRST_ROW = (
    "import klreport, klreport._native as n; "
    "print(klreport.read(open('examples/fw709-two-sets.txt','rb').read()).rows[0]); print(n.lib._name)"
)


def clean_environment(**extra) -> dict:
    dropped = ("KLREPORT_LIBRARY", "KLREPORT_COMMAND", "PYTHONPATH", "PYTHONHOME")
    env = {k: v for k, v in os.environ.items() if k not in dropped}
    env.update(extra)
    return env


class Install(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="klreport-install-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.scratch])

    def read_example(self, python, env, library_within):
        out = subprocess.run(
            [python, "-c", READ_FIRST_ROW], cwd=support.SOURCE_DIR, env=env, capture_output=True, text=True
        )
        self.assertEqual(out.returncode, 0, out.stderr)
        row, library = out.stdout.splitlines()
        self.assertTrue(row.startswith(FIRST_ROW), row)
        self.assertTrue(os.path.realpath(library).startswith(os.path.realpath(library_within)), library)
        # the marker that lets type checkers read the package's hints
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(library), "py.typed")), library)
        self.run_command(python, env, library_within)

    def run_command(self, python, env, within):
        """python3 -m klreport runs the command installed with this copy."""
        found = subprocess.run(
            [python, "-c", "import klreport.__main__ as m; print(m.find()[0])"], env=env, capture_output=True, text=True
        )
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertTrue(os.path.realpath(found.stdout.strip()).startswith(os.path.realpath(within)), found.stdout)
        example = os.path.join(support.EXAMPLES_DIR, "fw709-two-sets.txt")
        out = subprocess.run([python, "-m", "klreport", "--check", example], env=env, capture_output=True)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.assertEqual(out.stdout, support.example("fw709-two-sets", ".check.txt"))

    def pip_install(self, source, **extra):
        venv = os.path.join(self.scratch, "venv")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True)
        python = os.path.join(venv, "bin", "python3")
        out = subprocess.run(
            [python, "-m", "pip", "install", "--no-index", "--no-cache-dir", "--no-build-isolation", source],
            env=clean_environment(**extra),
            capture_output=True,
            text=True,
        )
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return python, venv

    def test_the_readme_way_builds_the_library_and_runs_the_example(self):
        """The README's install command, from a scratch directory on this
        tree, with this interpreter as its python3: its venv sees the
        system's pandas, and the README's example runs in it."""
        command = readme.install_command().strip()
        # Debian's interpreter named by its path runs as this one, found in PATH.
        command = command[len("/usr/bin/") :] if command.startswith("/usr/bin/python3 ") else command
        self.assertTrue(command.startswith("python3 -m venv ") and command.endswith(" ."), command)
        command = command[:-1] + shlex.quote(os.path.realpath(support.SOURCE_DIR))
        interpreter = os.path.join(self.scratch, "interpreter")
        os.mkdir(interpreter)
        os.symlink(sys.executable, os.path.join(interpreter, "python3"))
        path = interpreter + os.pathsep + os.environ.get("PATH", "")
        # Offline, as the README promises.
        env = clean_environment(PATH=path, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        out = subprocess.run(["bash", "-euc", command], cwd=self.scratch, env=env, capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        venv = os.path.join(self.scratch, "venv")
        python = os.path.join(venv, "bin", "python3")
        self.read_example(python, clean_environment(), venv)
        out = subprocess.run([os.path.join(venv, "bin", "klreport"), "--version"], capture_output=True, text=True)
        self.assertEqual(out.stdout, f"klreport {klreport.__version__}\n")
        # the package's own tests, against the installed copy
        tests = os.path.join(support.SOURCE_DIR, "python", "tests")
        out = subprocess.run(
            [python, "-m", "unittest", "test_examples"],
            cwd=tests,
            env=clean_environment(PYTHONDONTWRITEBYTECODE="1"),
            capture_output=True,
            text=True,
        )
        self.assertEqual(out.returncode, 0, out.stderr)
        if importlib.util.find_spec("pandas") is None:
            self.skipTest("pandas is not installed (Debian: python3-pandas): the README's example is not run")
        example = [python, "-c", readme.example()]
        out = subprocess.run(example, cwd=support.SOURCE_DIR, env=clean_environment(), capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("7.09CA05 OK 189 rows, max 40.17", out.stdout)

    def test_pip_from_python_takes_a_prebuilt_library_and_command(self):
        prebuilt = {name: os.environ[name] for name in ("KLREPORT_LIBRARY", "KLREPORT_COMMAND")}
        python, venv = self.pip_install(os.path.join(support.SOURCE_DIR, "python"), **prebuilt)
        self.read_example(python, clean_environment(), venv)
        self.assertTrue(os.access(os.path.join(venv, "bin", "klreport"), os.X_OK))

    def test_cmake_install_puts_it_below_the_prefix(self):
        prefix = os.path.join(self.scratch, "prefix")
        subprocess.run(
            ["cmake", "--install", os.environ["KLREPORT_BUILD_DIR"], "--prefix", prefix],
            check=True,
            capture_output=True,
        )
        package_dir = os.path.join(prefix, os.environ["KLREPORT_PYTHON_DIR"])
        self.assertTrue(os.path.isfile(os.path.join(package_dir, "klreport", "libklreport.so")))
        self.read_example(sys.executable, clean_environment(PYTHONPATH=package_dir), prefix)


if __name__ == "__main__":
    unittest.main()
