#!/usr/bin/env python3
"""Tests of check-module-graph.py on small trees of its own."""

import importlib.util
import os
import tempfile
import unittest

_SPEC = importlib.util.spec_from_file_location(
    "check_module_graph", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-module-graph.py"))
graph = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(graph)

# A clean tree: base <- texts <- cancel in the engine, catalog in the service;
# a test, a fixture header that only tests include, and a fuzz target reach
# anything.
CLEAN = {
    "moor-core/base/CMakeLists.txt": "moor_module(NAME base LABELS base\n  LIBS fmt::fmt)\n",
    "moor-core/base/error.h": "#pragma once\n",
    "moor-core/base/error.cpp": '#include "moor-core/base/error.h"\n#include <fmt/format.h>\n',
    "moor-core/texts/CMakeLists.txt": "moor_module(NAME texts LABELS texts\n  DEPS base)\n",
    "moor-core/texts/job_texts.h": '#pragma once\n#include "moor-core/base/error.h"\n',
    "moor-core/texts/table.cpp": '#include "moor-core/texts/job_texts.h"\n',
    "moor-core/cancel/CMakeLists.txt": "moor_module(NAME cancel LABELS cancel\n  DEPS base texts)\n",
    "moor-core/cancel/token.cpp": '#include "moor-core/texts/job_texts.h"\n#include "moor-core/base/error.h"\n',
    "moor-core/cancel/token_fixture.h": '#pragma once\n#include "moor-desktop/catalog/catalog.h"\n',
    "moor-core/cancel/token_test.cpp": '#include "moor-core/cancel/token_fixture.h"\n#include <sqlite3.h>\n',
    "moor-core/cancel/token_fuzz.cpp": '#include "moor-desktop/catalog/catalog.h"\n',
    "moor-core/platform/CMakeLists.txt": "moor_module(NAME platform LABELS platform SUBDIRS posix\n  DEPS base)\n",
    "moor-core/platform/posix/file.cpp": '#include "moor-core/base/error.h"\n',
    "moor-desktop/catalog/CMakeLists.txt":
        "moor_module(NAME catalog LABELS catalog\n  DEPS moor-core/base\n  LIBS SQLite::SQLite3)\n",
    "moor-desktop/catalog/catalog.h": '#pragma once\n#include "moor-core/base/error.h"\n',
    "moor-desktop/catalog/catalog.cpp": '#include "moor-desktop/catalog/catalog.h"\n#include <sqlite3.h>\n',
    "quillmoor/app/CMakeLists.txt": "moor_module(TARGET quillmoor_app LABELS app)\n",
    "quillmoor/app/view.cpp": '#include "moor-desktop/catalog/catalog.h"\n',
}


def run_check(changes):
    """The errors of the clean tree with `changes` (path: text, None removes)."""
    files = dict(CLEAN)
    files.update(changes)
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            if text is None:
                continue
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        errors, notes, suggestions = graph.check(root)
        return errors, notes, suggestions


class CheckModuleGraphTest(unittest.TestCase):
    def test_a_clean_tree_passes_and_test_code_is_not_checked(self):
        errors, notes, suggestions = run_check({})
        self.assertEqual(errors, [])
        self.assertEqual(notes, [])
        self.assertEqual(suggestions, [])

    def test_each_fault_is_named_with_its_file_and_line(self):
        cases = [
            ("an include of an undeclared module",
             {"moor-core/texts/table.cpp": '#include "moor-core/texts/job_texts.h"\n'
                                          '#include "moor-core/cancel/token_fixture.h"\n'},
             "moor-core/texts/table.cpp:2: moor-core/texts includes moor-core/cancel/token_fixture.h"),
            ("a header's include counts for the header's own module",
             {"moor-core/texts/job_texts.h": '#pragma once\n#include "moor-desktop/catalog/catalog.h"\n'},
             "moor-core/texts/job_texts.h:2: moor-core/texts includes moor-desktop/catalog/catalog.h"),
            ("a folder of SUBDIRS belongs to its module",
             {"moor-core/platform/posix/file.cpp": '#include "moor-core/texts/job_texts.h"\n'},
             "moor-core/platform/posix/file.cpp:1: moor-core/platform includes moor-core/texts/job_texts.h"),
            ("a cycle of declared dependencies",
             {"moor-core/base/CMakeLists.txt": "moor_module(NAME base LABELS base\n  DEPS cancel\n"
                                               "  LIBS fmt::fmt)\n"},
             "the declared dependencies form a cycle: moor-core/base -> moor-core/cancel"),
            ("a dependency that is no module",
             {"moor-core/texts/CMakeLists.txt": "moor_module(NAME texts LABELS texts\n  DEPS base bsae)\n"},
             "moor-core/texts/CMakeLists.txt:2: moor-core/texts depends on moor-core/bsae, which is not a module"),
            ("the engine depending on the service",
             {"moor-core/texts/CMakeLists.txt":
                  "moor_module(NAME texts LABELS texts\n  DEPS base moor-desktop/catalog)\n"},
             "the engine module moor-core/texts cannot depend on moor-desktop/catalog"),
            ("a wrapped library included outside its owners",
             {"moor-core/texts/table.cpp": '#include "moor-core/texts/job_texts.h"\n#include <curl/curl.h>\n'},
             "moor-core/texts/table.cpp:2: <curl/curl.h> belongs to curl"),
            ("a wrapped library linked outside its owners",
             {"moor-core/texts/CMakeLists.txt": "moor_module(NAME texts LABELS texts\n  DEPS base\n"
                                                "  LIBS SQLite::SQLite3)\n"},
             "moor-core/texts/CMakeLists.txt:3: moor-core/texts links SQLite::SQLite3"),
            ("an engine module without NAME",
             {"moor-core/texts/CMakeLists.txt": "moor_module(TARGET moor_core LABELS texts)\n"},
             "module moor-core/texts has no NAME and DEPS of its own"),
            ("a NAME that is not the folder",
             {"moor-core/texts/CMakeLists.txt": "moor_module(NAME text LABELS texts\n  DEPS base)\n"},
             "NAME text does not match the folder moor-core/texts"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                errors, _, _ = run_check(changes)
                self.assertTrue(any(expected in e for e in errors), errors)

    def test_an_allowed_cycle_is_only_noted(self):
        changes = {"moor-core/base/CMakeLists.txt": "moor_module(NAME base LABELS base\n  DEPS cancel\n"
                                                    "  LIBS fmt::fmt)\n"}
        saved = list(graph.ALLOWED_CYCLES)
        graph.ALLOWED_CYCLES[:] = [["moor-core/base", "moor-core/cancel", "moor-core/texts"]]
        try:
            errors, notes, _ = run_check(changes)
        finally:
            graph.ALLOWED_CYCLES[:] = saved
        self.assertEqual(errors, [])
        self.assertIn("allowed cycle: moor-core/base -> moor-core/cancel -> moor-core/texts", notes)

    def test_a_declared_dependency_without_includes_is_a_note(self):
        errors, notes, suggestions = run_check({"moor-core/cancel/token.cpp": '#include "moor-core/base/error.h"\n'})
        self.assertEqual(errors, [])
        self.assertEqual(notes, ["moor-core/cancel/CMakeLists.txt:2: moor-core/cancel declares moor-core/texts "
                                 "but includes none of its headers"])
        self.assertEqual(suggestions, ["moor-core/cancel/CMakeLists.txt: DEPS base"])

    def test_the_suggested_deps_name_what_the_includes_need(self):
        errors, _, suggestions = run_check(
            {"moor-desktop/catalog/catalog.cpp": '#include "moor-desktop/catalog/catalog.h"\n'
                                                 '#include "moor-core/texts/job_texts.h"\n#include <sqlite3.h>\n'})
        self.assertEqual(len(errors), 1)
        self.assertEqual(suggestions, ["moor-desktop/catalog/CMakeLists.txt: DEPS moor-core/base moor-core/texts"])


if __name__ == "__main__":
    unittest.main()
