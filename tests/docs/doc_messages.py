#!/usr/bin/python3
"""The messages the manual pages and the README quote are the programs' own.

Every quoted text that looks like a program message (a capital letter first, two words or
more) must be an English string table entry of Skyvane or Slidepress, or one line of one,
with the menu accelerator '&' left out. Manual pages quote with \\(lq...\\(rq or \\(dq...\\(dq
(or \\[lq]...\\[rq], \\[dq]...\\[dq]), with "..." in a text line, or with a quoted argument of a
font request (.I "...", .B "...", .BR "..." ...); the README with "..." or “...” outside
code. A quote may run over a line break.

    doc_messages.py SOURCE_DIR     exit status 1 and one line per quote not found (and when
                                   no quote is found at all: the check would be empty)
"""

import glob
import os
import re
import sys

TABLES = ["resources/strings/1033.txt", "resources/slidepress/strings/1033.txt"]


def table_texts(root):
    """Every text the English tables hold: whole entries and each of their lines."""
    texts = set()
    for name in TABLES:
        with open(os.path.join(root, name), encoding="utf-8-sig") as table:
            for line in table:
                line = line.rstrip("\n")
                if not line or line.startswith("#") or " " not in line:
                    continue
                text = line.split(" ", 1)[1]
                text = re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)
                text = text.replace("&", "")
                for part in [text] + text.split("\n"):
                    part = " ".join(part.split())
                    if part:
                        texts.add(part)
    return texts


def roff_text(text):
    """A roff span as it reads: font changes gone, escaped characters plain."""
    text = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", text)
    text = text.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")
    return " ".join(text.split())


# Opening and closing quote marks of roff: \(lq \(rq, \(dq, and the same in brackets.
ROFF_QUOTES = [(r"\\(?:\(lq|\[lq\])", r"\\(?:\(rq|\[rq\])"),
               (r"\\(?:\(dq|\[dq\])", r"\\(?:\(dq|\[dq\])")]
# The requests that set their arguments in a font; a quoted argument of theirs is shown.
FONT_REQUEST = re.compile(r"^[.'](?:B|I|BI|BR|IB|IR|RB|RI|SB|SM)(?=[\s\"]|$)(.*)$")
ROFF_ARGUMENT = re.compile(r'"((?:[^"]|"")*)"')


def man_quotes(path):
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    lines = [line for line in lines if not line.startswith((".\\\"", "'\\\""))]  # comments
    # Other requests (.TH "...", ...) quote their arguments, not messages.
    body = "\n".join(line for line in lines if not line.startswith((".", "'"))
                     or FONT_REQUEST.match(line) or re.search(r"\\[(\[](?:lq|dq)", line))
    quotes = []
    for opening, closing in ROFF_QUOTES:
        quotes += re.findall(opening + "(.*?)" + closing, body, re.S)
    text_lines = "\n".join(line for line in lines if not line.startswith((".", "'")))
    quotes += re.findall(r'"([^"]+)"', text_lines)
    for line in lines:
        request = FONT_REQUEST.match(line)
        if request:
            quotes += [q.replace('""', '"') for q in ROFF_ARGUMENT.findall(request.group(1))]
    return [roff_text(q) for q in quotes]


def markdown_quotes(path):
    with open(path, encoding="utf-8") as page:
        text = page.read()
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    text = re.sub(r"`[^`]*`", "", text)
    quotes = re.findall(r'"([^"]+)"', text) + re.findall("\u201c([^\u201d]+)\u201d", text)
    return [" ".join(q.split()) for q in quotes]


def looks_like_message(text):
    return bool(re.match(r"[A-Z][A-Za-z']*\s+\S", text))


def quoted_messages(root):
    """(file, quote) for every quoted message of the manual pages and the README."""
    found = []
    for page in sorted(glob.glob(os.path.join(root, "resources/man/*.1"))):
        found += [(page, q) for q in man_quotes(page)]
    readme = os.path.join(root, "README.md")
    if os.path.exists(readme):
        found += [(readme, q) for q in markdown_quotes(readme)]
    return [(os.path.relpath(f, root), q) for f, q in found if looks_like_message(q)]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    texts = table_texts(root)
    quotes = quoted_messages(root)
    missing = [(f, q) for f, q in quotes if q not in texts]
    for f, q in missing:
        print(f'{f}: "{q}" is in no English string table')
    print(f"{len(quotes) - len(missing)} of {len(quotes)} quoted messages found in the string tables")
    return 1 if missing or not quotes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
