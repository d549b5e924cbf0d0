#!/usr/bin/env python3
"""Checks that what runs on a worker is decided by the runtime's one rule (app/runtime/worker.h).

Heavy work goes to a worker by the size of its input, through onWorkerFor(size, work) and runsOnWorker(size), which
hold the one threshold. A figure of a caller's own beside them splits the rule again: a constant named for work in
place or on a worker outside worker.h, a size given to them as a literal, or a verdict (a comparison, a condition,
true or false) given where the size belongs. Each is printed as "file: ..." and makes the exit status 1.

    check_worker_rule.py <source root>   check the tree
    check_worker_rule.py --self-test     check the checker on small trees of its own
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from source_check_cases import run_cases  # noqa: E402

SCANNED = ('app',)
SOURCE_SUFFIXES = ('.h', '.cpp')
RULE_SOURCE = 'app/runtime/worker.h'

# A constant whose name says where work runs: kBytesInPlace, kDecodeOnWorkerBytes, kNodesBuiltInPlace.
OWN_THRESHOLD = re.compile(r'\bconst(?:expr)?\b[^;=(){}]*?\b(k?\w*(?:InPlace|OnWorker|ForWorker|WorkerInput)\w*)\s*[={]')
# The rule's entries and their first argument, up to the first comma or closing parenthesis at its own depth.
RULE_CALL = re.compile(r'\b(onWorkerFor|runsOnWorker)\s*\(')
LITERAL = re.compile(r'^\(*\s*(?:\d[\d\']*|0x[0-9a-fA-F\']+)\b|<<|\b\d[\d\']*\s*\*|\*\s*\d[\d\']*\b|\b1024\b')
VERDICT = re.compile(r'^(?:true|false)$|[<>!=]=|(?<![<>-])[<>](?![<>=])|\?|&&|\|\||^!')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def first_argument(text, start):
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                break
            depth -= 1
        elif c == ',' and depth == 0:
            break
        i += 1
    return text[start:i].strip()


def breaches(root):
    found = []
    for top in SCANNED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
                if rel == RULE_SOURCE:
                    continue
                with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                    text = strip_comments(f.read())
                for match in OWN_THRESHOLD.finditer(text):
                    found.append(f'{rel}: {match.group(1)} is a threshold of its own; use runsOnWorker / onWorkerFor')
                for match in RULE_CALL.finditer(text):
                    argument = first_argument(text, match.end())
                    if LITERAL.search(argument):
                        found.append(f'{rel}: {match.group(1)}({argument}, ...) gives a figure of its own; '
                                     'give the input\'s size')
                    elif VERDICT.search(argument):
                        found.append(f'{rel}: {match.group(1)}({argument}, ...) gives a verdict; give the input\'s size')
    return found


def self_test():
    rule = {RULE_SOURCE: 'inline constexpr qsizetype kWorkerInputBytes = 256 * 1024;\n'
                         'constexpr bool runsOnWorker(qsizetype b) { return b >= kWorkerInputBytes; }\n'}
    cases = [
        # (what, files added to the rule, number of breaches expected)
        ('the rule itself passes', {}, 0),
        ('sizes, node counts and expressions of them pass', {
            'app/a.cpp': 'onWorkerFor(bytes.size(), [] {});\nonWorkerFor(bytesOfNodes(list.size()), f);\n'
                         'if (runsOnWorker(QFileInfo(path).size())) {}\nonWorkerFor(\n    weight,\n    [x] { g(x, 2); });\n'
                         'onWorkerFor(std::visit([](const auto &h) { return h.size(); }, content), f);\n'}, 0),
        ('a threshold constant of its own fails', {
            'app/b.h': 'static constexpr qint64 kBytesInPlace = 1 << 20;\n',
            'app/c.cpp': 'constexpr qsizetype kDecodeOnWorkerBytes{64 * 1024};\n'}, 2),
        ('a literal size fails', {'app/d.cpp': 'onWorkerFor(1 << 20, f);\nrunsOnWorker(65536);\n'
                                                 'onWorkerFor(n * 1024, f);\n'}, 3),
        ('a verdict where the size belongs fails', {
            'app/e.cpp': 'onWorkerFor(true, f);\nonWorkerFor(size > limit, f);\nonWorkerFor(big ? n : 0, f);\n'
                         'runsOnWorker(a >= b);\n'}, 4),
        ('comments do not count', {'app/f.cpp': '// constexpr int kBytesInPlace = 1;\n/* onWorkerFor(1 << 20, f) */\n'},
         0),
    ]
    return 1 if run_cases([(what, {**rule, **files}, expected) for what, files, expected in cases], breaches) else 0


def main(argv):
    if len(argv) == 2 and argv[1] == '--self-test':
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = breaches(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
