#!/usr/bin/env python3
"""Names the failed tests of CTest JUnit files and repeats the end of each one's output, so
that the end of a long run's log says what failed without scrolling back.

usage: failed-summary.py [--lines N] PRESET=FILE.xml...
"""
import argparse
import sys
import xml.etree.ElementTree as ET


def failed_cases(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return
    for case in root.iter("testcase"):
        if case.get("status") == "fail" or case.find("failure") is not None:
            out = case.find("system-out")
            yield case.get("name", "?"), (out.text if out is not None else "") or ""


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int, default=30)
    parser.add_argument("junits", nargs="*")
    args = parser.parse_args(argv)
    failed = []
    for arg in args.junits:
        preset, _, path = arg.partition("=")
        failed.extend((preset, name, output) for name, output in failed_cases(path))
    print(f"=== failed tests: {len(failed)}")
    for preset, name, _ in failed:
        print(f"  [{preset}] {name}")
    for preset, name, output in failed:
        tail = output.rstrip("\n").splitlines()[-args.lines:]
        print(f"--- [{preset}] {name}: the last {len(tail)} lines of its output")
        for line in tail:
            print(f"  | {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
