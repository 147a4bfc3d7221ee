#!/usr/bin/env python3
"""Counts the skipped tests of CTest JUnit files and groups them by their reason: the
GTEST_SKIP message of a GoogleTest test, or the "SKIP: <reason>" line a script test prints
before it exits with 77.

usage: skip-summary.py PRESET=FILE.xml...
"""
import collections
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(output):
    output = output or ""
    # GoogleTest prints "<file>:<line>: Skipped" and then the message, up to "[  SKIPPED ]".
    match = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", output, re.S)
    if match and match.group(1).strip():
        return match.group(1).strip().splitlines()[0]
    # A script test says why on a line of its own.
    match = re.search(r"^SKIP: *(\S.*?)\s*$", output, re.M)
    return match.group(1) if match else "no reason given"


def main(args):
    total = 0
    reasons = collections.Counter()
    for arg in args:
        preset, _, path = arg.partition("=")
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError):
            continue
        for case in root.iter("testcase"):
            if case.get("status") != "notrun" and case.find("skipped") is None:
                continue
            total += 1
            out = case.find("system-out")
            reasons[(preset, skip_reason(out.text if out is not None else ""))] += 1
    print(f"=== skipped tests: {total}")
    for (preset, reason), count in sorted(reasons.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {count:5d}  [{preset}] {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
