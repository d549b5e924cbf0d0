#!/usr/bin/env python3
"""Checks that every file the client and the helper write goes through their one atomic writer.

A rewrite that trusts Qt's QSaveFile or a stream's buffer can put an empty file in place of the user's data on a
full disk, so the sources under app/, platform/ and helper/ may open a file for writing only inside the writers
(platform/atomic_file.cpp for the client, helper/service/hub/atomic_file.cpp for the helper). Every file that
calls a writer is listed in WRITERS with what it writes; the few other opens for writing are listed in
OTHER_OPENS with how many there are and why they are not rewrites of the user's data. A file that opens one more
time than listed, an unlisted caller of a writer, or a listed file that no longer does what is listed fails,
printed as "file: ...", and makes the exit status 1.

    check_writers.py <source root>   check the tree
    check_writers.py --self-test     check the checker on small trees of its own
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from source_check_cases import run_cases  # noqa: E402

SCANNED = ('app', 'platform', 'helper')
SOURCE_SUFFIXES = ('.h', '.cpp')

# What opens, creates or copies a file for writing.
OPENS = {
    'QSaveFile': re.compile(r'\bQSaveFile\b'),
    'QIODevice write mode': re.compile(r'\bQIODevice(?:Base)?::(?:WriteOnly|ReadWrite|Append|Truncate|NewOnly)\b'),
    'QFile::copy': re.compile(r'\bQFile::copy\b'),
    'QTemporaryFile': re.compile(r'\bQTemporaryFile\b'),
    'QSettings': re.compile(r'\bQSettings\b'),
    'C++ file stream': re.compile(r'\b(?:std::)?o?fstream\b'),
    'C file stream': re.compile(r'\b(?:fopen|freopen|fdopen)\s*\('),
    'POSIX write flag': re.compile(r'\bO_(?:WRONLY|RDWR|CREAT|TRUNC|APPEND)\b'),
    'mkstemp': re.compile(r'\bmk(?:o?stemps?)\s*\('),
    'std::filesystem copy': re.compile(r'\bstd::filesystem::copy(?:_file)?\b'),
}
INCLUDE = re.compile(r'^\s*#\s*include\b')
WRITER_CALL = re.compile(r'\bwriteFileAtomically\s*\(|\bstageFile\s*\(')

# The writers themselves: the only places that open files for writing freely.
WRITER_SOURCES = {'platform/atomic_file.cpp', 'helper/service/hub/atomic_file.cpp'}

# Every caller of a writer, with what it writes.
WRITERS = {
    'app/state/preferences.cpp': 'the preferences store, and copies of a damaged store or configuration',
    'app/account/security/encrypted_profile_files.cpp': 'profiles and the proxy chain (encrypted)',
    'app/account/security/profile_key.cpp': 'the profile key file when the secure store refuses the key',
    'platform/secure_store.cpp': 'the secure store and its key (create-only)',
    'platform/registry_values.cpp': 'the registry values file',
    'app/core/core_service.cpp': 'the running configuration',
    'app/core/external_core_handler.cpp': 'the running configuration when TUN is switched',
    'app/models/profile.cpp': 'an empty profile file when none exists (create-only)',
    'app/shell/boot.cpp': 'the copy of damaged preferences set aside at start',
    'app/core/mihomo_core.cpp': 'the shipped geodata files when missing (create-only)',
    'app/core/helper_service_client.cpp': "the helper's secret",
    'app/common/picker.cpp': 'a file the user saves to a place they chose',
    'app/ui/widgets/icon.cpp': 'the icon cache',
    'app/account/features/initialization/board_initialization_provider.cpp': 'the initialization diagnostic file',
    'app/runtime/wiring_audit.cpp': "the start-up's wiring report, when asked for",
    'app/shell/application.cpp': 'the ready files, when asked for',
    'app/shell/boot_diagnostics.cpp': 'the crash marker',
    'platform/launch_at_startup.cpp': 'the autostart and URL scheme desktop entries',
    'helper/service/windows/helper_state.cpp': 'the listening port file (test builds only)',
    'helper/service/windows/helper_install.cpp': 'the installed secret, unit file and program (staged, then renamed)',
}

# Other opens for writing: {file: {kind: (lines, reason)}}, counted in lines that name it. Only what is not a rewrite of the user's data.
OTHER_OPENS = {
    'app/log/file_log_sink.cpp': {
        'QIODevice write mode': (3, 'the log is appended line by line; a line lost to a full disk loses no data')},
    'app/shell/boot_diagnostics.cpp': {
        'QIODevice write mode': (1, 'the boot diagnostics log is appended line by line')},
    'app/common/single_instance_lock.cpp': {
        'POSIX write flag': (1, 'the single-instance lock file: the lock on it counts, not its content')},
    'app/account/features/update_check/services/update_installer.cpp': {
        'QIODevice write mode': (1, 'a download streamed into its own part file: every write and the flush are '
                                    'checked, and the installer is checked against its digest before it runs')},
    'app/shell/webview_check.cpp': {
        'QTemporaryFile': (1, 'a probe of whether a folder can be written, removed at once')},
    'platform/appearance.cpp': {
        'QSettings': (2, "reads the desktop's own settings files and sets no value, so it writes nothing")},
    'platform/tool_runner.cpp': {
        'QIODevice write mode': (1, "a child process's pipes, not a file")},
    'helper/service/hub/core_manager.cpp': {
        'POSIX write flag': (1, "the core's copy, streamed from the checked original into root's own folder and "
                                'checked by its digest before it runs; not a rewrite of a file')},
    'helper/service/windows/helper_install.cpp': {
        'POSIX write flag': (1, "the detached console's standard streams on /dev/null")},
}

# Not the product: a test stand-in built from the helper's tree.
SKIPPED_FOLDERS = ('helper/test_core/',)


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def scan(root):
    """{file: {kind: count}} of the opens for writing, and the set of files that call a writer."""
    opens, callers = {}, set()
    for top in SCANNED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
                if rel.startswith(SKIPPED_FOLDERS) or rel in WRITER_SOURCES:
                    continue
                with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                    text = strip_comments(f.read())
                lines = [line for line in text.split('\n') if not INCLUDE.match(line)]
                for kind, pattern in OPENS.items():
                    count = sum(1 for line in lines if pattern.search(line))
                    if count:
                        opens.setdefault(rel, {})[kind] = count
                if WRITER_CALL.search(text) and not name.endswith('.h'):
                    callers.add(rel)
    return opens, callers


def breaches(root, writers=None, other_opens=None):
    writers = WRITERS if writers is None else writers
    other_opens = OTHER_OPENS if other_opens is None else other_opens
    opens, callers = scan(root)
    found = []
    for rel, kinds in sorted(opens.items()):
        for kind, count in sorted(kinds.items()):
            allowed = other_opens.get(rel, {}).get(kind, (0, ''))[0]
            if count > allowed:
                found.append(f'{rel}: {count} x {kind}, {allowed} listed; write through the atomic writer')
    for rel, kinds in sorted(other_opens.items()):
        for kind, (count, _) in sorted(kinds.items()):
            if opens.get(rel, {}).get(kind, 0) < count:
                found.append(f'{rel}: listed with {count} x {kind}, which it no longer has; update the list')
    for rel in sorted(callers - set(writers)):
        found.append(f'{rel}: writes through the atomic writer but is not listed in WRITERS')
    for rel in sorted(set(writers) - callers):
        found.append(f'{rel}: listed in WRITERS but no longer calls the writer')
    return found


def self_test():
    writers = {'app/a.cpp': 'settings'}
    other = {'app/log.cpp': {'QIODevice write mode': (1, 'log')}}
    base = {'app/a.cpp': 'writeFileAtomically(p, b);\n', 'app/log.cpp': 'f.open(QIODevice::Append);\n',
            'platform/atomic_file.cpp': 'QSaveFile f; ::open(p, O_WRONLY);\n'}
    cases = [
        # (what, files added to the base, number of breaches expected)
        ('the listed writers and opens pass', {}, 0),
        ('a QSaveFile in a new file fails', {'app/b.cpp': 'QSaveFile file(path);\n'}, 1),
        ('a stream, a C file and a POSIX open fail', {
            'platform/c.cpp': 'std::ofstream out(p);\nFILE *f = fopen(p, "w");\n', 'helper/d.cpp': '::open(p, O_RDWR);'},
         3),
        ('one more open in a listed file fails', {'app/log.cpp': 'f.open(QIODevice::Append);\ng.open(QIODevice::WriteOnly);'},
         1),
        ('comments do not count', {'app/e.cpp': '// QSaveFile was used here\n/* std::ofstream */\n'}, 0),
        ('an unlisted caller of the writer fails', {'app/f.cpp': 'platform::writeFileAtomically(p, b);\n'}, 1),
        ('a listed writer that stopped calling it fails', {'app/a.cpp': 'int x;\n'}, 1),
        ('the test stand-in is not the product', {'helper/test_core/t.cpp': 'std::ofstream(p) << 1;\n'}, 0),
    ]
    return 1 if run_cases([(what, {**base, **files}, expected) for what, files, expected in cases],
                          lambda root: breaches(root, writers, other)) else 0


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
