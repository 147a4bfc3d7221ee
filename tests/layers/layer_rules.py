#!/usr/bin/python3
"""Checks every #include of the tree against the include table of docs/architecture.md.

    layer_rules.py [TREE]

The table sits under the heading "Who includes whom": its first column names the folders a
row is for, its second the folders their files may include besides their own; both hold
folder names in backquotes, where `platform/*` stands for every folder below platform/ and
`*` for any folder. A file follows the row that names its folder exactly, else the wildcard
row with the longest prefix. Prints one line per break (file, line, the rule) and exits with
1 when there is any.
"""

import fnmatch
import os
import re
import sys

DOC = "docs/architecture.md"
HEADING = "Who includes whom"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
TOKEN = re.compile(r"`([^`]+)`")


class Rule:
    def __init__(self, patterns, allowed, line):
        self.patterns = patterns
        self.allowed = allowed
        self.line = line

    def describe(self):
        return ", ".join(self.patterns)

    def permits(self, folder):
        return any(fnmatch.fnmatchcase(folder, p) for p in self.allowed)


def read_rules(doc_path):
    """The rows of the table under the heading, or raises ValueError."""
    with open(doc_path, encoding="utf-8") as doc:
        lines = doc.read().split("\n")
    start = next((i for i, text in enumerate(lines)
                  if text.startswith("#") and HEADING in text), None)
    if start is None:
        raise ValueError(f"{doc_path}: no heading '{HEADING}'")
    rules = []
    in_table = False
    for number, text in enumerate(lines[start + 1:], start + 2):
        if not text.startswith("|"):
            if in_table or text.startswith("#"):
                break
            continue
        cells = [cell.strip() for cell in text.strip().strip("|").split("|")]
        if not in_table:
            in_table = True  # the header row
            continue
        if set(cells[0]) <= set("-: "):
            continue  # the separator row
        if len(cells) < 2:
            raise ValueError(f"{doc_path}:{number}: a row needs two columns")
        patterns = TOKEN.findall(cells[0])
        if not patterns:
            raise ValueError(f"{doc_path}:{number}: the row names no folder")
        rules.append(Rule(patterns, TOKEN.findall(cells[1]), number))
    if not rules:
        raise ValueError(f"{doc_path}: the table under '{HEADING}' has no rows")
    return rules


def rule_for(folder, rules):
    """The row for a folder: named exactly, else the wildcard with the longest prefix."""
    best, best_length = None, -1
    for rule in rules:
        for pattern in rule.patterns:
            if pattern == folder:
                return rule
            if "*" in pattern and fnmatch.fnmatchcase(folder, pattern):
                length = pattern.index("*")
                if length > best_length:
                    best, best_length = rule, length
    return best


def source_files(tree):
    """Paths of the C and C++ files, relative to the tree; build and hidden folders left out."""
    found = []
    for top, folders, files in os.walk(tree):
        relative_top = os.path.relpath(top, tree)
        folders[:] = sorted(f for f in folders if not f.startswith(".")
                            and not (relative_top == "." and f == "build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.normpath(os.path.join(relative_top, name)))
    return found


def check(tree):
    """Every break of the table in the tree, as printable lines."""
    rules = read_rules(os.path.join(tree, DOC))
    files = source_files(tree)
    folders = sorted({os.path.dirname(f) for f in files})
    top_folders = {f.split("/")[0] for f in folders if f}
    problems = []

    for rule in rules:
        for pattern in rule.patterns + [p for p in rule.allowed if p != "*"]:
            if not any(fnmatch.fnmatchcase(f, pattern) for f in folders):
                problems.append(f"{DOC}:{rule.line}: `{pattern}` names no folder of the tree")

    for path in files:
        folder = os.path.dirname(path)
        rule = rule_for(folder, rules)
        if rule is None:
            problems.append(f"{path}: its folder `{folder}` has no row in {DOC}")
            continue
        with open(os.path.join(tree, path), encoding="utf-8", errors="replace") as source:
            for number, text in enumerate(source, 1):
                match = INCLUDE.match(text)
                if not match or "/" not in match.group(1):
                    continue
                included = os.path.dirname(os.path.normpath(match.group(1)))
                if included.split("/")[0] not in top_folders:
                    continue  # a system or library header
                if included == folder or rule.permits(included):
                    continue
                allowed = ", ".join(rule.allowed) if rule.allowed else "nothing else"
                problems.append(
                    f"{path}:{number}: includes \"{match.group(1)}\": files in "
                    f"`{rule.describe()}` may include their own folder and {allowed} "
                    f"({DOC}:{rule.line})")
    return problems


def main(argv):
    tree = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    try:
        problems = check(os.path.abspath(tree))
    except ValueError as error:
        print(error)
        return 1
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include rule(s) broken; the table is in {DOC}, '{HEADING}'")
        return 1
    print("every include keeps the table of " + DOC)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
