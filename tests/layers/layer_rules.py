#!/usr/bin/python3
"""Checks every #include of the tree against the include table of docs/architecture.md.

    layer_rules.py [TREE]

The table sits under the heading "Who includes whom": its first column names the folders a
row is for, its second the folders their files may include besides their own; both hold
folder names in backquotes, where `platform/*` stands for every folder below platform/ and
`*` for any folder. A file follows the row that names its folder exactly, else the wildcard
row with the longest prefix; a row whose first column is `*` alone lists what every file may
include besides, and is no row for a folder that has none. Each include is resolved as the
compiler resolves it: a quoted one against the including file's folder first, then (like one
in angle brackets) against the include folders the CMake files of the tree name (through set()
variables too); the folder of the file it lands on is the one checked, however the path was
written. What the compiler never reads is left out: comments and the lines of an `#if 0`
group. An include written over a line continuation, or through a macro (`#include HEADER`), is
not seen. Prints one line per break (file, line, the rule) and exits with 1 when there is any.
"""

import fnmatch
import os
import re
import sys

DOC = "docs/architecture.md"
HEADING = "Who includes whom"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp",
                   ".inc", ".h.in", ".hpp.in", ".cpp.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*(<([^>]+)>|"([^"]+)")')
TOKEN = re.compile(r"`([^`]+)`")
CMAKE_COMMAND = re.compile(
    r"\b(target_include_directories|include_directories|set)\s*\(([^)]*)\)", re.IGNORECASE)
CMAKE_VARIABLE = re.compile(r"\$\{(\w+)\}")
CMAKE_SET_ENDS = {"CACHE", "PARENT_SCOPE"}
CMAKE_ARGUMENT = re.compile(r'"([^"]*)"|([^\s"]+)')
CMAKE_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"}
ROOT_VARIABLES = ("${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}")
LIST_VARIABLES = ("${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}")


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


EVERY_FILE = "*"


def everywhere(rules):
    """The folders that the `*` row lets every file include."""
    return [p for rule in rules if EVERY_FILE in rule.patterns for p in rule.allowed]


def rule_for(folder, rules):
    """The row for a folder: named exactly, else the wildcard with the longest prefix (the `*`
    row is none)."""
    best, best_length = None, -1
    for rule in rules:
        for pattern in rule.patterns:
            if pattern == EVERY_FILE:
                continue
            if pattern == folder:
                return rule
            if "*" in pattern and fnmatch.fnmatchcase(folder, pattern):
                length = pattern.index("*")
                if length > best_length:
                    best, best_length = rule, length
    return best


def tree_files(tree, suffixes):
    """Paths of the files whose names end so, relative to the tree; build and hidden folders
    left out."""
    found = []
    for top, folders, files in os.walk(tree):
        relative_top = os.path.relpath(top, tree)
        folders[:] = sorted(f for f in folders if not f.startswith(".")
                            and not (relative_top == "." and f == "build"))
        for name in sorted(files):
            if name.endswith(suffixes):
                found.append(os.path.normpath(os.path.join(relative_top, name)))
    return found


def source_files(tree):
    """Paths of the C and C++ files, relative to the tree."""
    return tree_files(tree, SOURCE_SUFFIXES)


def inside(tree, path):
    """A path relative to the tree, or None when it lies outside."""
    relative = os.path.relpath(path, tree)
    if relative == ".." or relative.startswith("../") or os.path.isabs(relative):
        return None
    return "" if relative == "." else relative


def cmake_arguments(text):
    return [argument.group(1) if argument.group(1) is not None else argument.group(2)
            for argument in CMAKE_ARGUMENT.finditer(text)]


def expand(argument, variables, tree, list_folder):
    """An argument with the variables it names replaced; those not known are kept."""
    for variable in ROOT_VARIABLES:
        argument = argument.replace(variable, tree)
    for variable in LIST_VARIABLES:
        argument = argument.replace(variable, list_folder)
    for _ in range(8):  # a value may name another variable
        expanded = CMAKE_VARIABLE.sub(lambda m: variables.get(m.group(1), m.group(0)), argument)
        if expanded == argument:
            break
        argument = expanded
    return argument


def scope_above(scopes, folder):
    """The variables the CMake files of the folder, or of the nearest folder above, set."""
    while folder not in scopes:
        if folder == "":
            return {}
        folder = os.path.dirname(folder)
    return scopes[folder]


def include_folders(tree):
    """The folders of the tree that the CMake files add to the include path, the root first. A
    variable a set() gives is known further down its file and in the folders below."""
    found = []
    scopes = {}
    files = tree_files(tree, ("CMakeLists.txt", ".cmake"))
    # A folder's files after those of the folders above, its CMakeLists.txt first.
    files.sort(key=lambda path: (len(path.split(os.sep)),
                                 os.path.basename(path) != "CMakeLists.txt", path))
    for path in files:
        with open(os.path.join(tree, path), encoding="utf-8-sig", errors="replace") as cmake:
            text = re.sub(r"(?m)^\s*#.*$", "", cmake.read())
        folder = os.path.dirname(path)
        list_folder = os.path.join(tree, folder)
        variables = dict(scope_above(scopes, folder))
        for command in CMAKE_COMMAND.finditer(text):
            name = command.group(1).lower()
            arguments = cmake_arguments(command.group(2))
            if name == "set":
                if not arguments:
                    continue
                values = []
                for argument in arguments[1:]:
                    if argument in CMAKE_SET_ENDS:
                        break
                    values.append(expand(argument, variables, tree, list_folder))
                if "PARENT_SCOPE" in arguments[1:]:
                    continue  # not this folder's
                if "CACHE" in arguments[1:] and arguments[0] in variables:
                    continue  # a cache entry sets no variable already set
                if values:
                    variables[arguments[0]] = ";".join(values)
                else:
                    variables.pop(arguments[0], None)
                continue
            if name == "target_include_directories":
                arguments = arguments[1:]  # the target
            for argument in arguments:
                if argument in CMAKE_KEYWORDS:
                    continue
                for item in expand(argument, variables, tree, list_folder).split(";"):
                    if item.startswith("$<BUILD_INTERFACE:") and item.endswith(">"):
                        item = item[len("$<BUILD_INTERFACE:"):-1]
                    if not item or "$" in item:
                        continue  # outside the tree: a library's or a generated folder
                    found_folder = inside(tree, os.path.normpath(os.path.join(list_folder, item)))
                    if found_folder is not None and found_folder not in found:
                        found.append(found_folder)
        scopes.setdefault(folder, {}).update(variables)
    return sorted(found, key=lambda folder: (folder != "", folder))


RAW_PREFIXES = ("R", "u8R", "uR", "UR", "LR")
DIRECTIVE = re.compile(r"^\s*#\s*(\w+)(.*)$")


def literal_end(text, start, quote):
    """Where a string or character literal that opens at start ends; at the line's end when
    it is not closed."""
    i = start + 1
    while i < len(text) and text[i] != "\n":
        if text[i] == "\\":
            i += 2
            continue
        if text[i] == quote:
            return i + 1
        i += 1
    return i


def without_comments(text):
    """The text as the compiler reads it: each comment, and the inside of each raw string, in
    spaces; every line feed kept, so lines keep their numbers."""
    out = []
    i = 0
    word = re.compile(r"[\w.']*$")

    def blank(part):
        out.append(re.sub(r"[^\n]", " ", part))

    while i < len(text):
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = len(text) if end < 0 else end + 2
            blank(text[i:end])
            i = end
        elif text.startswith("//", i):
            end = i
            while True:  # a backslash at the end of the line carries the comment on
                end = text.find("\n", end)
                if end < 0:
                    end = len(text)
                    break
                if not text[i:end].rstrip("\r").endswith("\\"):
                    break
                end += 1
            blank(text[i:end])
            i = end
        elif text[i] == '"':
            before = re.search(r"\w*$", text[max(0, i - 3):i]).group(0)
            opening = text.find("(", i + 1)
            if before in RAW_PREFIXES and 0 <= opening - i <= 17:
                closing = ")" + text[i + 1:opening] + '"'
                end = text.find(closing, opening)
                end = len(text) if end < 0 else end + len(closing)
                out.append(text[i:opening + 1])
                blank(text[opening + 1:end])
                i = end
            else:
                end = literal_end(text, i, '"')
                out.append(text[i:end])
                i = end
        elif text[i] == "'" and not re.match(r"\d", word.search(text[max(0, i - 64):i]).group(0)):
            end = literal_end(text, i, "'")  # not a digit separator (1'000)
            out.append(text[i:end])
            i = end
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def live_lines(text):
    """The lines of a C or C++ file as the compiler reads them, by number from 1: comments in
    spaces, and the lines of an `#if 0` group (up to its #else, #elif or #endif) empty. Other
    conditions are not evaluated: each of their groups counts as read."""
    lines = without_comments(text).split("\n")
    groups = []  # per open #if: whether the group being read is live
    for number, line in enumerate(lines):
        directive = DIRECTIVE.match(line)
        name = directive.group(1) if directive else ""
        condition = directive.group(2).strip() if directive else ""
        live = all(groups)
        if name in ("if", "ifdef", "ifndef"):
            groups.append(not (name == "if" and condition == "0"))
        elif name in ("elif", "else") and groups:
            groups[-1] = not (name == "elif" and condition == "0")
        elif name == "endif" and groups:
            groups.pop()
        elif live:
            continue
        lines[number] = ""
    return lines


def resolve(tree, folder, written, quoted, search, source_folders):
    """The file of the tree an include reads, relative to the tree, or None for a header from
    outside it. A quoted include is looked up in the including file's folder first, then in
    the include folders, one in angle brackets in the include folders only. A header found
    nowhere (generated at build time, or missing) counts as in the first source folder of the
    tree that a written path with a folder names."""
    bases = ([folder] if quoted else []) + search
    real_tree = os.path.realpath(tree)
    for base in bases:
        candidate = os.path.join(tree, base, written)
        if os.path.isfile(candidate):
            return inside(real_tree, os.path.realpath(candidate))
    if "/" not in written:
        return None
    for base in bases:
        relative = os.path.normpath(os.path.join(base, written))
        if os.path.dirname(relative) in source_folders:
            return relative
    return None


def check(tree):
    """Every break of the table in the tree, as printable lines."""
    rules = read_rules(os.path.join(tree, DOC))
    files = source_files(tree)
    folders = sorted({os.path.dirname(f) for f in files})
    source_folders = set(folders) - {""}
    search = include_folders(tree)
    shared = everywhere(rules)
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
        # The compiler reads UTF-8 with or without a byte-order mark.
        with open(os.path.join(tree, path), encoding="utf-8-sig", errors="replace") as source:
            for number, text in enumerate(live_lines(source.read()), 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                quoted = match.group(3) is not None
                written = match.group(3) if quoted else match.group(2)
                target = resolve(tree, folder, written, quoted, search, source_folders)
                if target is None:
                    continue  # a system or library header
                included = os.path.dirname(target)
                if (included == folder or rule.permits(included)
                        or any(fnmatch.fnmatchcase(included, p) for p in shared)):
                    continue
                allowed = ", ".join(rule.allowed) if rule.allowed else "nothing else"
                lands = "" if os.path.normpath(written) == target else f" ({target})"
                problems.append(
                    f"{path}:{number}: includes \"{written}\"{lands}: files in "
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
