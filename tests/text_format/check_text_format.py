#!/usr/bin/env python3
"""Checks that every text element of the client's screens says how its text is read.

A QML Text, Label or TextEdit left at its default format (AutoText) reads a text that begins with a tag as rich
text, and rich text fetches the images it names, from the network and from local files alike. Much of what the
screens show comes from outside (the panel, subscriptions), so each such element in the QML under app/ names its
`textFormat`; plain text is the rule. The few elements that draw markup are listed in MARKUP with how many lines of
the file name a markup format and why that markup loads nothing. An element without a format, a markup format in
an unlisted file, or a listed file whose count changed fails, printed as "file: ...", and makes the exit status 1.

    check_text_format.py <source root>   check the tree
    check_text_format.py --self-test     check the checker on small trees of its own
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from source_check_cases import run_cases  # noqa: E402

SCANNED = ('app',)
ELEMENT = re.compile(r'(?<![\w.])(Text|Label|TextEdit)\s*\{')
FORMAT = re.compile(r'(?<![\w.])textFormat\s*:')
MARKUP_FORMAT = re.compile(r'\bText\.(RichText|StyledText|MarkdownText|AutoText)\b')

# {file: (lines naming a markup format, why its markup loads nothing)}
MARKUP = {
    'app/ui/account/plans/PlanCard.qml': (1, "the plan's description, cleaned down to what loads nothing"),
    'app/ui/account/home/NoticeDetailDialog.qml': (1, 'the notice body, cleaned down to what loads nothing'),
    'app/ui/account/home/NoticeBanner.qml': (1, "the notice title's spans, written by hand with every text escaped"),
    'app/ui/account/ticket/TicketMessageBubble.qml': (
        1, 'Markdown between pictures, cleaned down to what loads nothing'),
    'app/ui/account/docs/DocsPage.qml': (1, "the retry button's icon and its fixed label"),
    'app/ui/account/docs/ArticlePage.qml': (
        2, "the retry button's icon and fixed label; the article fragment, cleaned down to what loads nothing"),
    'app/ui/account/subscription/SubscriptionUsageCard.qml': (1, 'an icon before a text of our own catalogue'),
    'app/ui/account/subscription/SubscriptionPage.qml': (1, 'an icon before a label of our own catalogue'),
    'app/ui/widgets/EmojiText.qml': (1, 'emoji runs in their font, every other run escaped'),
}


def code_only(line):
    """The line without its string contents and its // comment, for counting braces."""
    out, quote, i = [], None, 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == '\\':
                i += 2
                continue
            if c == quote:
                quote = None
            i += 1
            continue
        if c in '"\'`':
            quote = c
            out.append('""')
        elif line.startswith('//', i):
            break
        else:
            out.append(c)
        i += 1
    return ''.join(out)


def unformatted(lines):
    """Line numbers (1-based) of the text elements whose own properties name no format."""
    found = []
    code = [code_only(line) for line in lines]
    for start, text in enumerate(code):
        for match in ELEMENT.finditer(text):
            depth, own, row, col = 0, [], start, match.end() - 1
            while row < len(code):
                part = code[row][col:] if row == start else code[row]
                if row == start:
                    own.append(part)
                for c in part:
                    if c in '{[(':
                        depth += 1
                    elif c in '}])':
                        depth -= 1
                        if depth == 0:
                            break
                if depth == 0:
                    break
                row, col = row + 1, 0
                if row < len(code) and depth == 1:
                    own.append(code[row])
            # Only the element's own properties count: a nested element's format is not its own.
            if not any(FORMAT.search(line) for line in own):
                found.append(start + 1)
    return found


def check(root):
    breaches = []
    markup_seen = {}
    for top in SCANNED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith('.qml'):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as f:
                    lines = f.read().split('\n')
                for line in unformatted(lines):
                    breaches.append(f'{rel}:{line}: a text element without textFormat (plain text is the rule)')
                count = sum(1 for line in lines if FORMAT.search(code_only(line)) and MARKUP_FORMAT.search(line))
                if count:
                    markup_seen[rel] = count
    for rel, count in sorted(markup_seen.items()):
        if rel not in MARKUP:
            breaches.append(f'{rel}: {count} element(s) draw markup; list the file in MARKUP with why it loads nothing')
        elif MARKUP[rel][0] != count:
            breaches.append(f'{rel}: {count} line(s) name a markup format, {MARKUP[rel][0]} listed')
    for rel in sorted(set(MARKUP) - set(markup_seen)):
        if os.path.isdir(os.path.join(root, 'app')) and os.path.exists(os.path.join(root, rel)):
            breaches.append(f'{rel}: listed in MARKUP but draws no markup any more')
    return breaches


def self_test():
    plain = 'Label {\n    textFormat: Text.PlainText\n    text: model.name\n}\n'
    cases = [
        ('a plain label', {'app/A.qml': plain}, 0),
        ('a label without a format', {'app/A.qml': 'Label {\n    text: model.name\n}\n'}, 1),
        ('one line, with and without', {'app/A.qml': 'Item { Label { textFormat: Text.PlainText; text: x }\n'
                                                     'Text { text: y } }\n'}, 1),
        ('a nested element does not lend its format', {'app/A.qml': 'Label {\n    text: x\n    Text {\n'
                                                                    '        textFormat: Text.PlainText\n    }\n}\n'}, 1),
        ('a component and a content item', {'app/A.qml': 'Item {\n    component C: Label {\n        color: "red"\n'
                                                         '    }\n    contentItem: Text { text: "{" }\n}\n'}, 2),
        ('TextField and TextArea are plain already', {'app/A.qml': 'TextField { text: x }\nTextArea { text: y }\n'}, 0),
        ('rich text in an unlisted file', {'app/B.qml': 'Label {\n    textFormat: Text.RichText\n}\n'}, 1),
        ('a listed file with its count', {'app/ui/widgets/EmojiText.qml': 'Label {\n    textFormat: Text.StyledText\n}\n'}, 0),
        ('a listed file with one more', {'app/ui/widgets/EmojiText.qml': 'Label {\n    textFormat: Text.StyledText\n}\n'
                                                                         'Text {\n    textFormat: Text.RichText\n}\n'}, 1),
        ('a format named in a comment is no format', {'app/A.qml': 'Label {\n    // textFormat: Text.PlainText\n}\n'}, 1),
    ]
    failed = run_cases(cases, check)
    print(f'{len(cases) - failed} of {len(cases)} self-test cases passed')
    return 1 if failed else 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == '--self-test':
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    breaches = check(sys.argv[1])
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
