"""Headless Chromium for the picture checks: finding it, its command line,
and the loop that checks each transcript and tells what it found."""

import os
import shutil
import sys
import tempfile

SKIPPED = 77  # ctest's SKIP_RETURN_CODE


def find():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def command(browser, profile):
    line = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--hide-scrollbars"]
    # Chromium's sandbox refuses to start as root; nowhere else is it turned off.
    if os.geteuid() == 0:
        line.append("--no-sandbox")
    return line


def check_all(tool, transcripts, check):
    """Runs check(browser, transcript, work) on each transcript, which gives
    the problems it found; the exit status of the tool: 0, 1, or SKIPPED
    where Chromium is missing and KLREPORT_PICTURE_TOOLS is not "required"."""
    browser = find()
    if browser is None:
        if os.environ.get("KLREPORT_PICTURE_TOOLS") == "required":
            print("%s: Chromium is required and not installed" % tool)
            return 1
        print("%s: Chromium is not installed; skipped" % tool)
        return SKIPPED
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for transcript in transcripts:
            found = check(browser, transcript, work)
            if found:
                failed += 1
                print("FAIL %s:\n  %s" % (transcript, "\n  ".join(found)))
            else:
                passed += 1
                print("ok   %s" % transcript)
    sys.stdout.flush()
    print("%s: %d passed, %d failed" % (tool, passed, failed))
    return 1 if failed else 0
