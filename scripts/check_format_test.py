#!/usr/bin/env python3
"""Tests of check-format.sh on small repositories of its own."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-format.sh")
GOOD = "int f() { return 1; }\n"
BAD = "int  f( ) {return 1;}\n"


class Repo:
    def __init__(self, root):
        self.root = root
        self.git("init", "-q", "-b", "main")
        self.git("config", "user.email", "test@example.invalid")
        self.git("config", "user.name", "test")
        self.write(".clang-format", "BasedOnStyle: Google\n")

    def git(self, *args):
        return subprocess.run(["git", *args], cwd=self.root, check=True, capture_output=True, text=True).stdout

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def commit(self, files):
        for path, text in files.items():
            self.write(path, text)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "change")
        return self.git("rev-parse", "HEAD").strip()

    def check(self, *args):
        """(exit status, the offending files listed) of the script run in a subfolder."""
        sub = os.path.join(self.root, "src")
        os.makedirs(sub, exist_ok=True)
        run = subprocess.run([SCRIPT, *args], cwd=sub, capture_output=True, text=True)
        listed = sorted(line.strip() for line in run.stderr.splitlines() if line.startswith("  "))
        return run.returncode, listed


class CheckFormatTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.repo = Repo(self._dir.name)
        # An old commit with a file out of layout that nobody touches since.
        self.repo.commit({"old/legacy.cpp": BAD, "old/fine.h": GOOD})

    def tearDown(self):
        self._dir.cleanup()

    def test_without_origin_main_the_last_commit_and_uncommitted_changes_are_checked(self):
        self.repo.commit({"src/new.cpp": BAD, "src/ok.cpp": GOOD, "notes.txt": BAD})
        self.repo.write("src/edited.h", BAD)  # untracked
        self.assertEqual(self.repo.check(), (1, ["src/edited.h", "src/new.cpp"]))

        self.repo.write("src/new.cpp", GOOD)
        os.remove(os.path.join(self.repo.root, "src/edited.h"))
        self.assertEqual(self.repo.check(), (0, []))

    def test_with_origin_main_everything_since_the_merge_base_is_checked(self):
        base = self.repo.commit({"a/first.cpp": BAD})
        self.repo.git("update-ref", "refs/remotes/origin/main", base)
        self.repo.commit({"a/second.cpp": BAD})
        self.repo.commit({"a/third.cpp": GOOD, "old/fine.h": BAD})
        self.repo.git("rm", "-q", "a/second.cpp")  # a staged deletion is no error
        self.assertEqual(self.repo.check(), (1, ["old/fine.h"]))

    def test_all_checks_every_tracked_file(self):
        self.repo.commit({"src/ok.cpp": GOOD})
        self.assertEqual(self.repo.check("--all"), (1, ["old/legacy.cpp"]))


if __name__ == "__main__":
    unittest.main()
