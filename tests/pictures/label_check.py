#!/usr/bin/env python3
"""Measures the labels of klreport's plots in headless Chromium: none may overlap.

    label_check.py --klreport BIN TRANSCRIPT...

For each transcript, `BIN --svg` makes the plot and `BIN --html` the page.
Chromium lays out the plot on its own, and the page at a desktop width
(1280 px) and a phone's (390 px), in a frame of that width, where the page's
script redraws the plot for the width. A script then measures every text of the plot as the browser
set it, and the ring on the largest rate: no two texts may overlap, no text
may cover the ring, and none may run past an edge of the picture.

Exits 77 (a skipped test) when Chromium is not installed, unless
KLREPORT_PICTURE_TOOLS=required says it must be.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import chromium

# Boxes that share less than this, in CSS pixels, touch rather than overlap:
# the browser's boxes include the font's whole line height.
SLACK = 1.0
WIDTHS = (("desktop", 1280), ("phone", 390))

# Writes the boxes of the plot's texts and ring, relative to its picture,
# into the DOM once the page's own script has drawn the plot.
MEASURE = """<script>window.addEventListener('load',function(){setTimeout(function(){
var s=document.querySelector('#plotlive svg')||document.querySelector('svg'),r=s.getBoundingClientRect(),out=[];
function box(e,what){var b=e.getBoundingClientRect();if(b.width>0&&b.height>0)out.push({what:what,
x0:b.left-r.left,y0:b.top-r.top,x1:b.right-r.left,y1:b.bottom-r.top});}
s.querySelectorAll('text').forEach(function(e){if(e.textContent.trim())box(e,e.textContent.trim());});
s.querySelectorAll('circle.peak').forEach(function(e){box(e,'the ring on the largest rate');});
var m=JSON.stringify({width:r.width,height:r.height,boxes:out});if(parent!==window){parent.postMessage(m,'*');return;}
var p=document.createElement('pre');p.id='labelboxes';p.textContent=m;document.body.appendChild(p);},0);});
</script>"""

# Holds the page in a frame of the width to measure it at: a headless window
# is never narrower than about 500 px, a phone is. The page's measures come
# up by message.
FRAME = """<!DOCTYPE html><html><body style="margin:0"><iframe src="%s" width="%d" height="900"
style="border:0"></iframe><script>window.addEventListener('message',function(e){
var p=document.createElement('pre');p.id='labelboxes';p.textContent=e.data;document.body.appendChild(p);});
</script></body></html>"""


def measured(browser, page, width):
    with tempfile.TemporaryDirectory() as profile:
        command = chromium.command(browser, profile) + [
            "--window-size=%d,900" % width, "--virtual-time-budget=2000", "--dump-dom",
            "file://" + os.path.abspath(page)]
        dom = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                             timeout=120).stdout.decode("utf-8")
    found = re.search(r'<pre id="labelboxes">(.*?)</pre>', dom, re.S)
    if not found:
        return None
    text = found.group(1).replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    return json.loads(text)


def overlap(a, b):
    return min(a["x1"], b["x1"]) - max(a["x0"], b["x0"]) > SLACK and \
        min(a["y1"], b["y1"]) - max(a["y0"], b["y0"]) > SLACK


def problems(plot):
    if plot is None:
        return ["the plot was not measured"]
    found = []
    boxes = plot["boxes"]
    for i, a in enumerate(boxes):
        if a["x0"] < -SLACK or a["y0"] < -SLACK or a["x1"] > plot["width"] + SLACK or \
                a["y1"] > plot["height"] + SLACK:
            found.append("%r runs past an edge" % a["what"])
        for b in boxes[i + 1:]:
            if overlap(a, b):
                found.append("%r overlaps %r" % (a["what"], b["what"]))
    return found


def check(browser, klreport, transcript, work):
    name = os.path.splitext(os.path.basename(transcript))[0]
    found = []
    svg = subprocess.run([klreport, "--svg", transcript], stdout=subprocess.PIPE, check=False).stdout
    plot = os.path.join(work, name + "-plot.html")
    with open(plot, "wb") as f:
        f.write(b"<!DOCTYPE html><html><body style=\"margin:0\">" + svg.split(b"?>", 1)[-1] +
                MEASURE.encode() + b"</body></html>")
    found += ["plot: " + p for p in problems(measured(browser, plot, 1100))]
    made = subprocess.run([klreport, "--html", transcript], stdout=subprocess.PIPE, check=False).stdout
    page = os.path.join(work, name + ".html")
    with open(page, "wb") as f:
        f.write(made.replace(b"</body>", MEASURE.encode() + b"</body>", 1))
    for label, width in WIDTHS:
        frame = os.path.join(work, "%s-%d.html" % (name, width))
        with open(frame, "w") as f:
            f.write(FRAME % (os.path.basename(page), width))
        plot = measured(browser, frame, 1400)
        if plot is not None and plot["width"] > width:
            found.append("page at %s width: a plot of %d px" % (label, plot["width"]))
        found += ["page at %s width: %s" % (label, p) for p in problems(plot)]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--klreport", required=True)
    parser.add_argument("transcripts", nargs="+")
    args = parser.parse_args()
    return chromium.check_all("label_check", args.transcripts,
                              lambda browser, transcript, work: check(browser, args.klreport, transcript, work))

if __name__ == "__main__":
    sys.exit(main())
