#!/usr/bin/env python3
"""Qualifies the class names in the foreign QML registrations that qmltyperegistrar --extract writes.

Qt 6.4's registrar names each class without its namespace (QML_FOREIGN(AppLocalizations)); the compiler then
cannot find vesk::AppLocalizations, and the registrar of the QML module, which matches foreign types by their
qualified names, describes them as opaque values. This copies <raw>.h and <raw>.cpp to <out>.h and <out>.cpp with
every QML_FOREIGN argument replaced by the qualified name from the library's metatypes.

    qualify_foreign_qml_types.py <raw base> <out base> <metatypes.json>
"""
import json
import os
import re
import sys


def main():
    raw, out, metatypes = sys.argv[1:4]
    qualified = {}
    with open(metatypes, encoding='utf-8') as f:
        for entry in json.load(f):
            for cls in entry.get('classes', []):
                name, full = cls.get('className'), cls.get('qualifiedClassName')
                if name and full:
                    if name in qualified and qualified[name] != full:
                        sys.exit(f'{metatypes}: the class name {name} is used by {qualified[name]} and {full}')
                    qualified[name] = full
    raw_name, out_name = os.path.basename(raw), os.path.basename(out)
    with open(raw + '.h', encoding='utf-8') as f:
        header = f.read()
    header = re.sub(r'QML_FOREIGN\((\w+)\)', lambda m: f'QML_FOREIGN({qualified.get(m.group(1), m.group(1))})', header)
    with open(raw + '.cpp', encoding='utf-8') as f:
        source = f.read()
    source = source.replace(f'"{raw_name}.h"', f'"{out_name}.h"').replace(f'"moc_{raw_name}.cpp"', f'"moc_{out_name}.cpp"')
    for path, text in ((out + '.h', header), (out + '.cpp', source)):
        # Unchanged output keeps its time stamp, so moc and the compiler do not run again for nothing.
        try:
            with open(path, encoding='utf-8') as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


if __name__ == '__main__':
    main()
