#!/usr/bin/env python3
"""Checks klreport's SVG pictures the way an XML reader sees them.

    svg_check.py [--klreport BIN] FILE...

Each FILE is a picture (.svg) or a transcript (.txt), which `BIN --svg` turns
into one first (exit status 0, or 1 for a log whose analysis stopped early).
Every picture must parse as XML with xml.dom.minidom, be an <svg> element in
the SVG namespace with its size and viewBox, draw its curve or say why there
is none, and stay under 100 KB. Prints one line per file and a closing
"N passed, N failed"; exits 1 when any failed.
"""
import argparse
import subprocess
import sys
import xml.dom.minidom

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
SIZE_LIMIT = 100 * 1024


def picture(path, klreport):
    if not path.endswith(".txt"):
        with open(path, "rb") as f:
            return f.read()
    if klreport is None:
        raise ValueError("a transcript needs --klreport")
    run = subprocess.run([klreport, "--svg", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if run.returncode not in (0, 1):
        raise ValueError("klreport --svg exited with %d: %s" % (run.returncode, run.stderr.decode(errors="replace")))
    return run.stdout


def problems(svg):
    found = []
    if len(svg) >= SIZE_LIMIT:
        found.append("%d bytes, not under %d" % (len(svg), SIZE_LIMIT))
    try:
        document = xml.dom.minidom.parseString(svg)
    except Exception as error:  # minidom raises ExpatError and friends
        return found + ["not XML: %s" % error]
    root = document.documentElement
    if root.tagName != "svg" or root.namespaceURI != SVG_NAMESPACE:
        found.append("the root is <%s> in %r, not an SVG picture" % (root.tagName, root.namespaceURI))
    for name in ("width", "height", "viewBox"):
        if not root.getAttribute(name):
            found.append("the picture has no %s" % name)
    curves = [p for p in document.getElementsByTagName("path") if p.getAttribute("class").split()[:1] == ["rate"]]
    texts = "".join(node.data for t in document.getElementsByTagName("text")
                    for node in t.childNodes if node.nodeType == node.TEXT_NODE)
    if not curves and "no data rows" not in texts and "has a dose rate" not in texts:
        found.append("no curve and no word why")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--klreport")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    passed = failed = 0
    for path in args.files:
        try:
            found = problems(picture(path, args.klreport))
        except (OSError, ValueError) as error:
            found = [str(error)]
        if found:
            failed += 1
            print("FAIL %s: %s" % (path, "; ".join(found)))
        else:
            passed += 1
            print("ok   %s" % path)
    print("svg_check: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
