#!/usr/bin/python3
"""The messages the manual pages and the README quote are the programs' own.

Every quoted text that looks like a program message (a capital letter first, two words or
more) must be an English string table entry of Skyvane or Slidepress, or one line of one,
with the menu accelerator '&' left out. Manual pages quote with \\(lq...\\(rq (or "..." in a
text line); the README with "..." outside code. A quote may run over a line break.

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


def man_quotes(path):
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    # Requests (.TH, .I "...", ...) quote their arguments, not messages.
    body = "\n".join(line for line in lines if not line.startswith((".", "'")) or "\\(lq" in line)
    quotes = re.findall(r"\\\(lq(.*?)\\\(rq", body, re.S)
    text_lines = "\n".join(line for line in lines if not line.startswith((".", "'")))
    quotes += re.findall(r'"([^"]+)"', text_lines)
    return [roff_text(q) for q in quotes]


def markdown_quotes(path):
    with open(path, encoding="utf-8") as page:
        text = page.read()
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    text = re.sub(r"`[^`]*`", "", text)
    return [" ".join(q.split()) for q in re.findall(r'"([^"]+)"', text)]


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
