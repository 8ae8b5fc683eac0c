#!/usr/bin/env python3
"""Tests of run-fuzzers.sh on folders of its own. The targets are small
scripts that stand in for libFuzzer binaries (they answer every run with a
DONE line): what is tested is which targets the script runs and when it
fails, not fuzzing."""

import os
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run-fuzzers.sh")
FAKE_TARGET = "#!/bin/sh\necho '#10\tDONE   cov: 1 ft: 1 corp: 1/1b exec/s: 0 rss: 1Mb'\n"


class RunFuzzersTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.targets = os.path.join(self._dir.name, "fuzz")
        self.corpus = os.path.join(self._dir.name, "corpus")
        os.makedirs(self.targets)
        os.makedirs(self.corpus)
        with open(os.path.join(self.corpus, "README.md"), "w", encoding="utf-8") as f:
            f.write("notes, not a target\n")

    def tearDown(self):
        self._dir.cleanup()

    def build(self, name):
        path = os.path.join(self.targets, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(FAKE_TARGET)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def commit_corpus(self, name):
        os.makedirs(os.path.join(self.corpus, name))
        with open(os.path.join(self.corpus, name, "seed"), "w", encoding="utf-8") as f:
            f.write("seed")

    def run_lane(self, *args):
        env = dict(os.environ, MOOR_FUZZ_CORPUS=self.corpus, CI="true")
        return subprocess.run([SCRIPT, *args, self.targets], capture_output=True, text=True, env=env)

    def test_every_target_with_its_corpus_passes_in_both_modes(self):
        for name in ("a_fuzz", "b_fuzz"):
            self.build(name)
            self.commit_corpus(name)
        for args in (["--runs", "10"], []):
            with self.subTest(args=args):
                run = self.run_lane(*args) if args else self.run_lane()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("== a_fuzz", run.stdout)
                self.assertIn("== b_fuzz", run.stdout)

    def test_a_committed_corpus_whose_target_was_not_built_fails_the_lane(self):
        self.build("a_fuzz")
        self.commit_corpus("a_fuzz")
        self.commit_corpus("b_fuzz")
        for args in (["--runs", "10"], []):
            with self.subTest(args=args):
                run = self.run_lane(*args)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn("b_fuzz (not built)", run.stderr)
                self.assertNotIn("a_fuzz (", run.stderr)

    def test_a_target_without_a_committed_corpus_fails_in_ci(self):
        self.build("a_fuzz")
        run = self.run_lane("--runs", "10")
        self.assertEqual(run.returncode, 1)
        self.assertIn("a_fuzz (no corpus)", run.stderr)


if __name__ == "__main__":
    unittest.main()
