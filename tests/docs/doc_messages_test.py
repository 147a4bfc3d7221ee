#!/usr/bin/python3
"""The quoted-message checker on small trees written to a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc_messages.py")

SKYVANE_TABLE = """# Skyvane string table, language 1033 (English).
68 This application is already running.
162 Store the memory of used projectors
30 A fatal error has occurred.\\nClosing this application.
"""
SLIDEPRESS_TABLE = """# Slidepress string table, language 1033 (English).
1 &OK
9 Failed to save the file.
"""
MAN = """.TH SKYVANE 1 2026-12-15 "Skyvane" "User Commands"
.SH DESCRIPTION
A second start shows
\\(lqThis application is already running.\\(rq and ends.
The history is kept while \\(lqStore the memory of used
projectors\\(rq is on; a fatal error shows \\(lqClosing this application.\\(rq
.I "<medium>/Some Folder/"
is no message, nor is
.TH "Not A Message"
but a request's argument in a font is:
.B "This application is already running."
and so is a quote in the other marks, \\(dqStore the memory of used projectors\\(dq.
.\\" A comment: "Nor This Comment"
"""
README = """# Title

A save that fails shows "Failed to save the file." and the tool `run "Not A Message"`
prints nothing quoted; a second start shows “This application is already running.”

```sh
echo "Nor This One"
```
"""


def run(files):
    with tempfile.TemporaryDirectory() as root:
        tree = {
            "resources/strings/1033.txt": SKYVANE_TABLE,
            "resources/slidepress/strings/1033.txt": SLIDEPRESS_TABLE,
            "resources/man/skyvane.1": MAN,
            "README.md": README,
            **files,
        }
        for path, text in tree.items():
            if text is None:
                continue
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class QuotedMessages(unittest.TestCase):
    def test_quotes_over_line_breaks_lines_of_entries_and_code_spans(self):
        status, output = run({})
        self.assertEqual(status, 0, output)
        self.assertIn("7 of 7 quoted messages", output)

    def test_a_quote_no_table_holds_fails_and_is_named(self):
        cases = [
            ("a manual page", {"resources/man/slidepress.1":
                               ".SH NOTES\nIt shows \\(lqFailed to save the\nfiles.\\(rq\n"},
             'resources/man/slidepress.1: "Failed to save the files."'),
            ("a manual page's plain quotes", {"resources/man/vandock.1":
                                              ".SH NOTES\nIt says \"Nothing Was Copied.\"\n"},
             'resources/man/vandock.1: "Nothing Was Copied."'),
            ("the README", {"README.md": 'It shows "This application is running."\n'},
             'README.md: "This application is running."'),
            ("the README's typographic quotes",
             {"README.md": "It shows \u201cThis application is running.\u201d\n"},
             'README.md: "This application is running."'),
            ("an italic request's argument", {"resources/man/slidepress.1":
                                              '.SH NOTES\nIt shows\n.I "Failed to save a file."\n'},
             'resources/man/slidepress.1: "Failed to save a file."'),
            ("a bold request's argument", {"resources/man/slidepress.1":
                                           '.SH NOTES\nIt shows\n.B "Failed to sve the file."\n'},
             'resources/man/slidepress.1: "Failed to sve the file."'),
            ("a quote in \\(dq marks", {"resources/man/vandock.1":
                                        ".SH NOTES\nIt says \\(dqNothing Was Copied.\\(dq\n"},
             'resources/man/vandock.1: "Nothing Was Copied."'),
            ("a quote in \\[dq] marks", {"resources/man/vandock.1":
                                         ".SH NOTES\nIt says \\[dq]Nothing was\ncopied.\\[dq]\n"},
             'resources/man/vandock.1: "Nothing was copied."'),
            ("a part of an entry's line", {"README.md": 'It ends with "A fatal error".\n'},
             'README.md: "A fatal error"'),
        ]
        for what, files, line in cases:
            with self.subTest(what):
                status, output = run(files)
                self.assertEqual(status, 1, output)
                self.assertIn(line, output)

    def test_nothing_quoted_is_no_pass(self):
        status, output = run({"resources/man/skyvane.1": ".SH NAME\nskyvane\n", "README.md": None})
        self.assertEqual(status, 1, output)


if __name__ == "__main__":
    unittest.main()
