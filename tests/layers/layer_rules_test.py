#!/usr/bin/python3
"""The include checker on small trees written to a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layer_rules  # noqa: E402

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layer_rules.py")

TABLE = """# Architecture

Some text, and an unrelated table before the one that counts:

| a | b |
|---|---|
| `view` | `app` |

### Who includes whom

| files in | may include | why |
|---|---|---|
| `platform/*` | — | the bottom |
| `platform/netcfg` | `platform/process` | |
| `common` | `platform/*` | |
| `view` | `common` | no `app` here: prose in the third column is no rule |
| `app` | `common`, `view` | |
| `tests/*` | `*` | |
| `model/discovery`, `model/projection` | `common` | |
| `view/main` | `view`, `common` | |

## Next section

| `view` | `app` |
"""

# Every folder of the table holds one file that includes only what its row allows.
CLEAN = {
    "platform/process/Run.h": "#pragma once\n#include <sys/types.h>\n",
    "platform/netcfg/Net.cpp": '#include "platform/netcfg/Net.h"\n'
                               '#include "platform/process/Run.h"\n',
    "platform/netcfg/Net.h": "#pragma once\n",
    "common/Result.h": '#include "platform/process/Run.h"\n#include "Local.h"\n',
    "view/Window.cpp": '#include "common/Result.h"\n#include <QWidget>\n#include <gtest/gtest.h>\n',
    "view/Window.h": "#pragma once\n",
    # Found next to the file first, the way the compiler looks for a quoted name.
    "view/main/MainViewSlots.cpp": '#include "MainViewSlots.h"\n#include "../Window.h"\n'
                                   '#include "common/Result.h"\n',
    "view/main/MainViewSlots.h": "#pragma once\n",
    "model/discovery/SettingsEngine.h": '#include "../../common/Result.h"\n',
    "model/projection/ConnectEngine.h": '#include <common/Result.h>\n',
    "app/Main.cpp": '#include "view/Window.h"\n#include "common/Result.h"\n',
    "app/PackageInitializer.cpp": '#include "Main.h"\n#include "common/Result.h"\n',
    # A path that leaves the tree names no folder of it.
    "app/Outside.cpp": '#include "../../../../usr/include/stdio.h"\n',
    "tests/view/window_test.cpp": '#include "app/Main.h"\n#include "tests/support/Temp.h"\n',
    "tests/support/Temp.h": "#pragma once\n",
    # Neither generated nor hidden files are sources of the tree.
    "build/default/view/Generated.cpp": '#include "app/Main.h"\n',
    ".git/hooks/x.c": '#include "app/Main.h"\n',
    # The include folder of the build, as the tree's CMake files name it.
    "common/CMakeLists.txt": 'add_library(common Result.cpp)\n'
                             'target_include_directories(common PUBLIC "${PROJECT_SOURCE_DIR}")\n',
}


def write_tree(root, files, doc=TABLE):
    for path, text in {**files, "docs/architecture.md": doc}.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


class LayerRulesTest(unittest.TestCase):
    def check(self, changes, doc=TABLE):
        files = {path: text for path, text in {**CLEAN, **changes}.items() if text is not None}
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files, doc)
            return layer_rules.check(root)

    def test_a_tree_that_keeps_the_table_passes(self):
        self.assertEqual(self.check({}), [])

    def test_each_break_names_the_file_the_line_and_the_rule(self):
        cases = [
            # A layer reaching up.
            ("view/Window.cpp", '#include "common/Result.h"\n#include "app/Main.h"\n',
             'view/Window.cpp:2: includes "app/Main.h": files in `view` may include their '
             "own folder and common (docs/architecture.md:16)"),
            # An exact row wins over the wildcard row; the wildcard row allows nothing more.
            ("platform/wlan/Wlan.cpp", '#include "platform/netcfg/Net.h"\n',
             'platform/wlan/Wlan.cpp:1: includes "platform/netcfg/Net.h": files in '
             "`platform/*` may include their own folder and nothing else "
             "(docs/architecture.md:13)"),
            # Angle brackets around a folder of the tree count too.
            ("common/Other.h", "#include <view/Window.h>\n",
             'common/Other.h:1: includes "view/Window.h": files in `common` may include '
             "their own folder and platform/* (docs/architecture.md:15)"),
            # A test helper is no product header.
            ("app/Helper.cpp", '  #  include "tests/support/Temp.h"\n',
             'app/Helper.cpp:1: includes "tests/support/Temp.h": files in `app` may include '
             "their own folder and common, view (docs/architecture.md:17)"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.check({path: text}), [expected])

    def test_an_include_is_checked_in_the_folder_it_lands_in(self):
        cases = [
            # Written with "..": resolved against the including file's folder.
            ("app/PackageInitializer.cpp", '#include "../model/discovery/SettingsEngine.h"\n',
             {}, 'app/PackageInitializer.cpp:1: includes "../model/discovery/SettingsEngine.h" '
             "(model/discovery/SettingsEngine.h): files in `app` may include their own folder "
             "and common, view (docs/architecture.md:17)"),
            ("view/main/MainViewSlots.cpp",
             '#include "MainViewSlots.h"\n#include "../../model/projection/ConnectEngine.h"\n',
             {}, 'view/main/MainViewSlots.cpp:2: includes '
             '"../../model/projection/ConnectEngine.h" (model/projection/ConnectEngine.h): '
             "files in `view/main` may include their own folder and view, common "
             "(docs/architecture.md:20)"),
            # A folder name below the including file's folder.
            ("view/Window.cpp", '#include "main/MainViewSlots.h"\n', {},
             'view/Window.cpp:1: includes "main/MainViewSlots.h" (view/main/MainViewSlots.h): '
             "files in `view` may include their own folder and common (docs/architecture.md:16)"),
            # An include folder that a CMake file adds below the root.
            ("view/Window.cpp", "#include <netcfg/Net.h>\n",
             {"platform/CMakeLists.txt":
              'target_include_directories(platform INTERFACE\n  "${CMAKE_CURRENT_SOURCE_DIR}")\n'},
             'view/Window.cpp:1: includes "netcfg/Net.h" (platform/netcfg/Net.h): files in '
             "`view` may include their own folder and common (docs/architecture.md:16)"),
            # An include folder a set() variable names, set in a folder above.
            ("view/Window.cpp", "#include <netcfg/Net.h>\n",
             {"CMakeLists.txt": 'set(SKV_PLATFORM_DIR "${PROJECT_SOURCE_DIR}/platform")\n',
              "platform/netcfg/CMakeLists.txt":
              "target_include_directories(netcfg PUBLIC ${SKV_PLATFORM_DIR})\n"},
             'view/Window.cpp:1: includes "netcfg/Net.h" (platform/netcfg/Net.h): files in '
             "`view` may include their own folder and common (docs/architecture.md:16)"),
        ]
        for path, text, more, expected in cases:
            with self.subTest(path=path, text=text):
                self.assertEqual(self.check({path: text, **more}), [expected])

    def test_helper_template_and_configured_files_are_checked(self):
        for path in ["common/Parse.ipp", "common/Table.inc", "common/Config.h.in",
                     "common/Data.cpp.in", "common/Policy.inl"]:
            with self.subTest(path=path):
                self.assertEqual(self.check({path: '#include "app/Main.h"\n'}), [
                    f'{path}:1: includes "app/Main.h": files in `common` may include their own '
                    "folder and platform/* (docs/architecture.md:15)"])

    def test_what_the_compiler_never_reads_is_not_checked(self):
        include = '#include "app/Main.h"\n'
        inert = {
            "a block comment": "/* Old:\n" + include + "*/\n",
            "a block comment closed on the include's line": "/*\n" + include[:-1] + " */\n",
            "an #if 0 group": "#if 0\n" + include + "#endif\n",
            "an #if 0 group with a comment": "# if 0 // kept for later\n" + include + "#endif\n",
            "a nested group of an #if 0 group":
                "#if 0\n#ifdef X\n#else\n" + include + "#endif\n#endif\n",
            "an #elif 0 group": "#ifdef X\n#elif 0\n" + include + "#endif\n",
            "a line comment carried on by a backslash": "// Old: \\\n" + include,
            "a raw string": 'const char* kText = R"x(\n' + include + ')x";\n',
        }
        for what, text in inert.items():
            with self.subTest(what):
                self.assertEqual(self.check({"common/Other.h": text}), [])

    def test_an_include_beside_what_looks_like_a_comment_is_checked(self):
        include = '#include "app/Main.h"\n'
        read = {
            "after a closed block comment": ("/* a\n b */ " + include, 2),
            "the #else of an #if 0 group": ("#if 0\n#else\n" + include + "#endif\n", 3),
            "an #elif group after #if 0": ("#if 0\n#elif X\n" + include + "#endif\n", 3),
            "after the #endif of an #if 0 group": ("#if 0\n#endif\n" + include, 3),
            "a group of any other condition": ("#if X || 0\n" + include + "#endif\n", 2),
            "after a string holding a comment opener": ('auto s = "/*";\n' + include, 2),
            "after a quote in a character": ("char c = '\"'; // /*\n" + include, 2),
            "after a number with a digit separator": ("int n = 1'000; /* ' */\n" + include, 2),
            "after a raw string": ('auto s = R"(/*)";\n' + include, 2),
        }
        for what, (text, line) in read.items():
            with self.subTest(what):
                self.assertEqual(self.check({"common/Other.h": text}), [
                    f'common/Other.h:{line}: includes "app/Main.h": files in `common` may '
                    "include their own folder and platform/* (docs/architecture.md:15)"])

    def test_files_are_read_as_utf8_with_or_without_a_byte_order_mark(self):
        # A byte-order mark before the first include hides nothing.
        marked = '\ufeff#include "app/Main.h"\r\n// Fenêtre\r\n#include "app/Main.h"\r\n'
        self.assertEqual(self.check({"common/Marked.h": marked}), [
            f'common/Marked.h:{line}: includes "app/Main.h": files in `common` may include '
            "their own folder and platform/* (docs/architecture.md:15)" for line in (1, 3)])

    def test_the_include_folders_are_those_the_cmake_files_name(self):
        cmake = {
            "CMakeLists.txt": "project(x)\n# include_directories(commented)\n"
                              'include_directories("${CMAKE_SOURCE_DIR}/third")\n',
            "common/CMakeLists.txt": "target_include_directories(common PUBLIC\n"
                                     '  "${PROJECT_SOURCE_DIR}"\n'
                                     "  PRIVATE ${SIMPLEINI_INCLUDE_DIR} generated)\n",
            "view/view.cmake": "target_include_directories(view SYSTEM BEFORE PRIVATE\n"
                               "  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/main>\n"
                               '  "${PROJECT_SOURCE_DIR}/.." "${CMAKE_BINARY_DIR}/gen")\n',
            # Folders through set() variables: a list, one naming another, one set above.
            "model/CMakeLists.txt": 'set(HERE "${CMAKE_CURRENT_SOURCE_DIR}")\n'
                                    "set(MODEL_DIRS ${HERE}/discovery;${HERE}/projection)\n"
                                    "set(GONE ${HERE}/gone)\nset(GONE)\n"
                                    'set(UP "${HERE}/up" PARENT_SCOPE)\n'
                                    "include_directories(${MODEL_DIRS} ${GONE} ${UP})\n",
            "model/wire/CMakeLists.txt": 'target_include_directories(w PRIVATE "${HERE}/shared"\n'
                                         "  ${SKV_OUT_DIR}/wire)\n",
            "tools/CMakeLists.txt": "include_directories(${HERE}/tools ${MODEL_DIRS})\n",
        }
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, cmake)
            self.assertEqual(layer_rules.include_folders(root),
                             ["", "common/generated", "model/discovery", "model/projection",
                              "model/shared", "third", "view/main"])

    def test_the_row_for_every_file_adds_to_each_row_and_is_no_row_of_its_own(self):
        doc = TABLE.replace("| `platform/netcfg` | `platform/process` | |",
                            "| `platform/netcfg` | `platform/process` | |\n"
                            "| `*` | `platform/fd` | below everything |")
        base = {"platform/fd/UniqueFd.h": "#pragma once\n"}
        include = '#include "platform/fd/UniqueFd.h"\n'
        cases = [
            ("from the bottom row", {"platform/process/Run.h": include}, []),
            ("from a row that names others", {"view/Window.cpp": include}, []),
            ("from a wildcard row's folder", {"platform/wlan/Wlan.cpp": include}, []),
            # It opens that folder only.
            ("beside a break", {"view/Window.cpp": include + '#include "app/Main.h"\n'},
             ['view/Window.cpp:2: includes "app/Main.h": files in `view` may include their '
              "own folder and common (docs/architecture.md:17)"]),
            # A folder without a row of its own still has none.
            ("from a folder without a row", {"model/Engine.cpp": include},
             ["model/Engine.cpp: its folder `model` has no row in docs/architecture.md"]),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.check({**base, **files}, doc), expected)
        # Without the row, the same include breaks the table.
        self.assertEqual(self.check({**base, "view/Window.cpp": include}), [
            'view/Window.cpp:1: includes "platform/fd/UniqueFd.h": files in `view` may '
            "include their own folder and common (docs/architecture.md:16)"])

    def test_a_folder_without_a_row_is_reported(self):
        self.assertEqual(self.check({"model/Engine.cpp": '#include "common/Result.h"\n'}),
                         ["model/Engine.cpp: its folder `model` has no row in "
                          "docs/architecture.md"])

    def test_a_row_naming_no_folder_of_the_tree_is_reported(self):
        doc = TABLE.replace("| `app` | `common`, `view` | |",
                            "| `app` | `common`, `veiw` | |\n| `gone` | — | |")
        self.assertEqual(self.check({}, doc), [
            "docs/architecture.md:17: `veiw` names no folder of the tree",
            "docs/architecture.md:18: `gone` names no folder of the tree",
            'app/Main.cpp:1: includes "view/Window.h": files in `app` may include their own '
            "folder and common, veiw (docs/architecture.md:17)",
        ])

    def test_a_document_without_the_table_is_an_error(self):
        for doc in ["# Architecture\n", "### Who includes whom\n\nNo table.\n"]:
            with self.subTest(doc=doc), self.assertRaises(ValueError):
                self.check({}, doc)

    def test_the_program_prints_the_breaks_and_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**CLEAN, "view/Bad.cpp": '\n#include "app/Main.h"\n'})
            run = subprocess.run([sys.executable, "-B", CHECKER, root], capture_output=True,
                                 text=True, check=False)
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn('view/Bad.cpp:2: includes "app/Main.h"', run.stdout)

            os.remove(os.path.join(root, "view/Bad.cpp"))
            run = subprocess.run([sys.executable, "-B", CHECKER, root], capture_output=True,
                                 text=True, check=False)
            self.assertEqual(run.returncode, 0, run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
