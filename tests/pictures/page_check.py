#!/usr/bin/env python3
"""Loads klreport's HTML pages in headless Chromium and checks what it renders.

    page_check.py --klreport BIN [--salvage] [--shots DIR] TRANSCRIPT...

For each transcript, `BIN --html` makes the page and `BIN --csv` the CSV
report, both with --salvage when it is given. Chromium loads the page from a file and prints the DOM it built
(--dump-dom) once its timers have run: it must hold the sections device,
summary, plot (with the SVG inline and the guide line its script adds),
events and data, one row of class "r" in the data table, none of them left
in the text of a noscript, for every data row of the CSV report, and
nothing that reaches for the network or another file. A copy of the page
with a pointer moved over the middle of the plot must show the time and the
rate there. No page may be larger than 8 MB, whatever its log. With --shots, Chromium also takes a screenshot of each page in
light and in dark mode into DIR.

Exits 77 (a skipped test) when Chromium is not installed, unless
KLREPORT_PICTURE_TOOLS=required says it must be.
"""
import argparse
import html.parser
import os
import re
import subprocess
import sys
import tempfile

import chromium

SECTIONS = ("device", "summary", "plot", "events", "data")
# The most a page may weigh: a phone on a slow line still opens it.
MAX_PAGE_BYTES = 8 * 1000 * 1000


# Moves the pointer over the middle of the plot, once the page's own script
# has drawn it for the width of the window.
POINTER = (b"<script>(function(){var s=document.querySelector('#plotfig svg'),r=s.getBoundingClientRect();"
           b"s.dispatchEvent(new PointerEvent('pointermove',{bubbles:true,pointerType:'mouse',"
           b"clientX:r.left+r.width/2,clientY:r.top+r.height/2}))})()"
           b"</script>\n</body>")


class Dom(html.parser.HTMLParser):
    """The parts of the rendered DOM that the checks look at."""

    def __init__(self):
        super().__init__()
        self.ids = set()
        self.rows = 0
        self.section = None
        self.svg_in_plot = False
        self.pointer_guide = False
        self.in_tip = False
        # A folded day's rows, still the text the page's script parses.
        self.in_noscript = False
        self.tip = ""
        self.external = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "section":
            self.section = a.get("id")
        if tag == "svg" and self.section == "plot":
            self.svg_in_plot = True
        if tag == "path" and "guide" in (a.get("class") or "").split():
            self.pointer_guide = True
        if tag == "noscript":
            self.in_noscript = True
        if tag == "tr" and "r" in (a.get("class") or "").split() and not self.in_noscript:
            self.rows += 1
        for name in ("src", "href", "xlink:href", "action"):
            value = a.get(name)
            if value is not None and not value.startswith("#"):
                self.external.append("%s=%s" % (name, value))
        if tag == "link" or (tag == "script" and "src" in a):
            self.external.append("<%s>" % tag)
        self.in_tip = a.get("id") == "tip"

    def handle_endtag(self, tag):
        self.in_tip = False
        if tag == "noscript":
            self.in_noscript = False

    def handle_data(self, data):
        if self.in_tip:
            self.tip += data


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=120, **kwargs)


def csv_rows(klreport, options, transcript):
    report = run([klreport, "--csv"] + options + [transcript]).stdout.decode("latin-1")
    lines = report.split("\r\n")[1:]
    return sum(1 for line in lines if len(line.split(";")) == 6 and line.split(";")[2] != "")


def rendered(browser, url):
    """The DOM once the page's timers have run: the script parses the folded
    days' rows a few at a time after the page is shown."""
    with tempfile.TemporaryDirectory() as profile:
        return run(chromium.command(browser, profile) + ["--virtual-time-budget=30000", "--dump-dom", url])


def pointer_problems(browser, page, made):
    """The values under the pointer, on a copy of the page."""
    copy = page[:-len(".html")] + "-pointer.html"
    with open(copy, "wb") as f:
        f.write(made.replace(b"</body>", POINTER, 1))
    dom = Dom()
    dom.feed(rendered(browser, "file://" + os.path.abspath(copy)).stdout.decode("utf-8"))
    if not re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC \u00b7 ", dom.tip):
        return ["under the pointer: %r, not the time and the rate" % dom.tip]
    return []


def check_page(browser, klreport, options, transcript, shots, work):
    name = os.path.splitext(os.path.basename(transcript))[0]
    page = os.path.join(work, name + ".html")
    made = run([klreport, "--html"] + options + [transcript])
    if made.returncode not in (0, 1):
        return ["klreport --html exited with %d" % made.returncode]
    with open(page, "wb") as f:
        f.write(made.stdout)
    if len(made.stdout) > MAX_PAGE_BYTES:
        return ["the page is %d bytes, more than %d" % (len(made.stdout), MAX_PAGE_BYTES)]
    url = "file://" + os.path.abspath(page)
    dumped = rendered(browser, url)
    if dumped.returncode != 0 or not dumped.stdout:
        return ["Chromium printed no DOM (exit %d): %s" % (dumped.returncode, dumped.stderr.decode()[-400:])]
    dom = Dom()
    dom.feed(dumped.stdout.decode("utf-8"))
    found = ["no section %r" % s for s in SECTIONS if s not in dom.ids]
    if not dom.svg_in_plot:
        found.append("no SVG in the plot section")
    if not dom.pointer_guide and csv_rows(klreport, options, transcript) > 0:
        found.append("the script for the values under the pointer did not run")
    expected = csv_rows(klreport, options, transcript)
    if dom.rows != expected:
        found.append("%d data rows rendered, the CSV report has %d" % (dom.rows, expected))
    if dom.external:
        found.append("reaches outside the page: " + ", ".join(dom.external[:5]))
    if re.search(rb"https?://(?!www\.w3\.org/2000/svg)", made.stdout):
        found.append("names a web address")
    if expected > 0:
        found += pointer_problems(browser, page, made.stdout)
    if shots:
        for mode, extra in (("light", []), ("dark", ["--force-dark-mode"])):
            shot = os.path.join(shots, "%s-%s.png" % (name, mode))
            with tempfile.TemporaryDirectory() as profile:
                taken = run(chromium.command(browser, profile) + extra +
                            ["--window-size=1100,2200", "--screenshot=" + shot, url])
            if taken.returncode != 0 or not os.path.exists(shot):
                found.append("no %s screenshot" % mode)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--klreport", required=True)
    parser.add_argument("--salvage", action="store_true")
    parser.add_argument("--shots")
    parser.add_argument("transcripts", nargs="+")
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    options = ["--salvage"] if args.salvage else []
    return chromium.check_all(
        "page_check", args.transcripts,
        lambda browser, transcript, work: check_page(browser, args.klreport, options, transcript, args.shots, work))

if __name__ == "__main__":
    sys.exit(main())
