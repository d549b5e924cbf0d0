"""What the source checks' self-tests share: a small source tree in a temporary folder, and a table of cases run
against a check that lists its breaches."""

import os
import shutil
import tempfile


def tree(files):
    """A temporary folder holding `files` ({relative path: text}); the caller removes it."""
    root = tempfile.mkdtemp()
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)
    return root


def run_cases(cases, check):
    """Runs `check(root)` over a tree of each case's files; cases are (what, files, number of breaches expected).
    Returns how many cases failed, each printed."""
    failed = 0
    for what, files, expected in cases:
        root = tree(files)
        try:
            got = check(root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        if len(got) != expected:
            failed += 1
            print(f'self-test failed: {what}: expected {expected} breach(es), got {got}')
    return failed
