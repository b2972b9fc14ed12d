#!/usr/bin/env python3
"""The graph check on a small project, as it is and with injected faults:
it passes the clean graph and names each fault it must catch."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check_graph.py")
PROJECT = os.path.join(HERE, "graph_project")

# (case, options, exit status, line the check must print)
CASES = [
    ("clean", [], 0, "no cycle"),
    ("cycle", ["-DINJECT_CYCLE=ON"], 1, "cycle among libraries: runtime storage toolbox"),
    ("implementation", ["-DINJECT_SRV_LINK=ON"], 1, "library toolbox links storage_srv"),
    ("root_library", ["-DINJECT_ROOT_LINK=ON"], 1, "library toolbox links table"),
]


def run_check(options, work):
    build = os.path.join(work, "build")
    dot = os.path.join(work, "graph.dot")
    subprocess.run(
        ["cmake", "-S", PROJECT, "-B", build, "-G", "Ninja", f"--graphviz={dot}", *options],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return subprocess.run(
        [sys.executable, CHECK, "--dot", dot, "--roots", os.path.join(build, "composition_roots.txt")],
        capture_output=True,
        text=True,
    )


class GraphCheck(unittest.TestCase):
    def test_cases(self):
        for case, options, status, line in CASES:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as work:
                result = run_check(options, work)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertIn(line, result.stdout + result.stderr)

    def test_only_the_injected_fault_is_reported(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_check(["-DINJECT_SRV_LINK=ON"], work)
            self.assertEqual(result.stderr.strip().splitlines(), [f"{os.path.join(work, 'graph.dot')}: library toolbox links storage_srv, which only the composition root may link"])


if __name__ == "__main__":
    unittest.main()
