#!/usr/bin/env python3
"""Checks that no file of the client includes a file of a higher layer.

The layers and their folders come from app/layers.txt, lowest first. Every "#include" of a file that exists in
the client's tree is checked: the included file's layer must be the includer's own or one before it. Each
breach is printed as "file:line: ..." and makes the exit status 1.

    check_layers.py <app folder>     check the tree
    check_layers.py --self-test      check the checker on small trees of its own
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from source_check_cases import run_cases  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.cpp', '.h.in')


def read_layers(app):
    """Folder -> (rank, layer name), from layers.txt."""
    folders = {}
    with open(os.path.join(app, 'layers.txt'), encoding='utf-8') as f:
        for line in f:
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            name, owned = words[0], words[1:] or [words[0]]
            rank = len({r for r, _ in folders.values()})
            for folder in owned:
                if folder in folders:
                    raise SystemExit(f'layers.txt: the folder {folder} is named twice')
                folders[folder] = (rank, name)
    return folders


def layer_of(path, folders):
    top = path.split('/', 1)[0]
    return folders.get(top)


def breaches(app):
    folders = read_layers(app)
    found = []
    unplaced = []
    for root, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.relpath(os.path.join(root, name), app).replace(os.sep, '/')
            own = layer_of(rel, folders)
            if own is None:
                unplaced.append(f'{rel}: in no layer of layers.txt')
                continue
            with open(os.path.join(root, name), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if not os.path.isfile(os.path.join(app, target)):
                        continue  # a system, generated or folder-relative header
                    theirs = layer_of(target, folders)
                    if theirs is None or theirs[0] > own[0]:
                        where = theirs[1] if theirs else 'no layer'
                        found.append(f'app/{rel}:{number}: the {own[1]} layer includes "{target}" of the '
                                     f'{where} layer above it')
    return unplaced + sorted(found)


def self_test():
    layers = 'runtime runtime\ncommon common enum\nshell shell\n'
    cases = [
        # (what, files, number of breaches expected)
        ('downward and same-layer includes pass', {
            'layers.txt': layers, 'runtime/a.h': '', 'enum/e.h': '#include "runtime/a.h"\n',
            'common/c.h': '#include "enum/e.h"\n#include "common/d.h"\n', 'common/d.h': '',
            'shell/s.cpp': '#include "common/c.h"\n#include <QString>\n#include "gen.moc"\n'}, 0),
        ('an upward include fails', {
            'layers.txt': layers, 'runtime/a.h': '#include "shell/s.h"\n', 'shell/s.h': ''}, 1),
        ('an upward include from a second folder of a layer fails', {
            'layers.txt': layers, 'enum/e.h': '  #  include "shell/s.h"  // spaced\n', 'shell/s.h': ''}, 1),
        ('a file outside every layer fails', {'layers.txt': layers, 'stray/x.h': ''}, 1),
    ]
    return run_cases(cases, breaches)


def main():
    if sys.argv[1:] == ['--self-test']:
        sys.exit(1 if self_test() else 0)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = breaches(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) break the layer order of app/layers.txt')
        sys.exit(1)
    print('every include follows the layer order of app/layers.txt')


if __name__ == '__main__':
    main()
