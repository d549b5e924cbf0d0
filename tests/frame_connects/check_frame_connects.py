#!/usr/bin/env python3
"""Checks that what a coroutine connects to its own frame dies with the frame.

A handler that a coroutine connects, and that captures the frame's locals by reference (`[&]`, `[&name]`) or the
`this` of an owner, runs into freed memory when the sender outlives the frame (a reply only deleted later, a service,
a socket): its context object must die with the frame, which is what `FrameScope::context()` is for
(app/runtime/frame_scope.h). So inside every function or lambda body that contains `co_await`, a `connect(` or
`singleShot(` call whose handler is a lambda capturing by reference or `this` must name `<scope>.context()` as its
context (or an object the frame declares), except that a handler capturing only `this` (no reference) may have `this` itself as its context: it dies
with its owner then. A reviewed exception carries the marker `frame-safe:` with its reason in a comment on the
call's first line or the line above it. And a coroutine bound to its owner (`bindOwner`) must not swallow the
OwnerGone that ends it: each of its `catch (...)` follows a `catch (const OwnerGone &)` of the same `try`. Each breach is printed as "file:line: ..." and makes the exit status 1.

    check_frame_connects.py <source root>   check the tree
    check_frame_connects.py --self-test     check the checker on small trees of its own
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from source_check_cases import run_cases  # noqa: E402

SCANNED = ('app', 'stand-ins', 'tests/support')
SOURCE_SUFFIXES = ('.h', '.cpp')
MARKER = 'frame-safe:'
CALL = re.compile(r'\b(connect|singleShot)\s*\(')
CONTROL = re.compile(r'\b(if|for|while|switch|catch|return|co_return|co_await|sizeof|decltype|requires)\s*$')
QUALIFIER = re.compile(r'\b(?:const|noexcept|override|final|mutable)\s*$')


def strip_head_tail(before):
    """What precedes a brace without a trailing return type and qualifiers: a parameter list ends it then."""
    arrow = before.rfind('->')
    if arrow >= 0 and re.fullmatch(r'->[\w:<>,\s*&]*', before[arrow:]):
        before = before[:arrow]
    before = before.rstrip()
    while True:
        q = QUALIFIER.search(before[-20:])
        if not q:
            return before
        before = before[:len(before) - 20 + q.start() if len(before) > 20 else q.start()].rstrip()


def blank(text):
    """The text with comments and string and character literals replaced by spaces, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            # A digit separator (1'000) is no literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and j - i > 3:
                out.append(c)
                i += 1
                continue
            out.append(c + ' ' * (j - i - 2) + c if j - i >= 2 else ' ' * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def matching(text, open_at, opening, closing):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i
    return len(text) - 1


def bodies(code):
    """(start, end) of every function or lambda body: a brace block after a parameter list or a lambda's captures."""
    found = []
    for m in re.finditer(r'\{', code):
        # A head is short: looking further back only costs time.
        head = strip_head_tail(code[max(0, m.start() - 2000):m.start()])
        if head.endswith(']'):
            found.append((m.start(), matching(code, m.start(), '{', '}')))
        elif head.endswith(')'):
            depth, k = 0, len(head) - 1
            while k >= 0:
                if head[k] == ')':
                    depth += 1
                elif head[k] == '(':
                    depth -= 1
                    if depth == 0:
                        break
                k -= 1
            if not CONTROL.search(head[:k]):
                found.append((m.start(), matching(code, m.start(), '{', '}')))
    return found


def own_text(code, body, all_bodies):
    """A body's text without the bodies nested in it."""
    start, end = body
    parts, at = [], start + 1
    for s, e in sorted(all_bodies):
        if s > start and e < end and s >= at:
            parts.append(code[at:s])
            at = e + 1
    parts.append(code[at:end])
    return ''.join(parts)


def arguments(code, open_at):
    """The top-level arguments of the call whose '(' is at open_at."""
    close = matching(code, open_at, '(', ')')
    args, depth, start = [], 0, open_at + 1
    for i in range(open_at + 1, close):
        c = code[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == '<' and re.search(r'\b(?:static_cast|qOverload|std::function|Task|QPointer)\s*$', code[start:i]):
            depth += 1
        elif c == '>' and depth > 0 and code[i - 1] != '-':
            depth -= 1
        elif c == ',' and depth == 0:
            args.append(code[start:i].strip())
            start = i + 1
    args.append(code[start:close].strip())
    return args


def captures(lambda_text):
    m = re.match(r'\[([^\]]*)\]', lambda_text)
    if not m:
        return None
    return [c.strip() for c in m.group(1).split(',') if c.strip()]


def local_object(context, frame_text):
    """Whether the context is `&name` of an object the frame itself declares: it dies with the frame."""
    m = re.fullmatch(r'&(\w+)', context)
    return bool(m) and re.search(r'\b[A-Z]\w*(?:<[^;{}]*>)?\s+' + m.group(1) + r'\s*[;({]', frame_text) is not None


def breaches_in(path, text):
    code = blank(text)
    lines = text.split('\n')
    found = bodies(code)
    coroutines = [b for b in found if re.search(r'\bco_await\b', own_text(code, b, found))]
    result = []
    for frame in coroutines:
        own = own_text(code, frame, found)
        if not re.search(r'\bbindOwner\s*\(', own):
            continue
        for c in re.finditer(r'\bcatch\s*\(\s*\.\.\.\s*\)', code[frame[0]:frame[1]]):
            at = frame[0] + c.start()
            if max((b for b in found if b[0] < at < b[1]), key=lambda b: b[0]) != frame:
                continue
            # The handlers of one try follow each other: the one just before must be OwnerGone's.
            before = code[max(frame[0], at - 400):at]
            handlers = list(re.finditer(r'\bcatch\s*\(([^)]*)\)', before))
            if handlers and re.search(r'\bOwnerGone\b', handlers[-1].group(1)) and \
                    re.fullmatch(r'\s*\{[^{}]*\}\s*', before[handlers[-1].end():]):
                continue
            line = code.count('\n', 0, at)
            if MARKER in lines[line] + (lines[line - 1] if line > 0 else ''):
                continue
            result.append(f'{path}:{line + 1}: a coroutine bound to its owner swallows OwnerGone in catch (...); '
                          f'rethrow it first: catch (const OwnerGone &) {{ throw; }}')
    for m in CALL.finditer(code):
        at = m.start()
        inside = [b for b in found if b[0] < at < b[1]]
        if not inside:
            continue
        frame = max(inside, key=lambda b: b[0])
        if frame not in coroutines:
            continue
        args = arguments(code, m.end() - 1)
        handler_index = next((i for i, a in enumerate(args) if a.startswith('[')), None)
        if handler_index is None:
            continue
        caps = captures(args[handler_index])
        by_reference = any(c == '&' or c.startswith('&') or re.search(r'=\s*&', c) for c in caps)
        owner = any(c in ('this', '*this') for c in caps)
        if not by_reference and not owner:
            continue
        if m.group(1) == 'connect':
            context = args[2] if handler_index >= 3 else None
        else:
            context = args[1] if handler_index >= 2 else None
        if context and re.search(r'\.context\(\)$', context):
            continue
        if context == 'this' and owner and not by_reference:
            continue
        if context and local_object(context, own_text(code, frame, found)):
            continue
        line = code.count('\n', 0, at)
        nearby = lines[line] + (lines[line - 1] if line > 0 else '')
        if MARKER in nearby:
            continue
        what = 'by reference' if by_reference else '`this`'
        result.append(f'{path}:{line + 1}: a coroutine\'s {m.group(1)} captures {what} with context '
                      f'`{context or "the sender"}`; give it a FrameScope\'s context() (or mark it "{MARKER} why")')
    return result


def check(root):
    result = []
    for top in SCANNED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(folder, name)
                with open(full, encoding='utf-8') as f:
                    text = f.read()
                if 'co_await' in text:
                    result += breaches_in(os.path.relpath(full, root), text)
    return result


def self_test():
    def coroutine(body):
        return {'app/x/a.cpp': 'Task<void> Foo::run()\n{\n    FrameScope scope;\n' + body + '\n    co_await x;\n}\n'}

    cases = [
        ('reference capture with the sender as context',
         coroutine('    connect(reply, &R::finished, reply, [&done] { done = true; });'), 1),
        ('whole-frame reference capture without a context',
         coroutine('    QObject::connect(reply, &R::finished, [&] { done = true; });'), 1),
        ('reference capture with the scope\'s context',
         coroutine('    QObject::connect(reply, &R::finished, scope.context(), [&] { done = true; });'), 0),
        ('owner capture with another object as context',
         coroutine('    connect(service, &S::changed, service, [this] { refresh(); });'), 1),
        ('owner capture with the owner as context', coroutine('    connect(s, &S::changed, this, [this] { f(); });'), 0),
        ('owner and reference capture with the owner as context',
         coroutine('    connect(s, &S::changed, this, [this, &n] { n = f(); });'), 1),
        ('an object of the frame as context',
         coroutine('    QTcpSocket socket;\n    connect(&socket, &S::changed, &socket, [&] { done = true; });'), 0),
        ('an object from elsewhere as context',
         coroutine('    connect(&other, &S::changed, &other, [&] { done = true; });'), 1),
        ('a pointer to a local, captured by init',
         coroutine('    connect(r, &R::finished, r, [seen = &count] { ++*seen; });'), 1),
        ('copies only', coroutine('    connect(s, &S::changed, s, [state, weak = ptr] { state->x = 1; });'), 0),
        ('a slot, no lambda', coroutine('    connect(s, &S::changed, s, &S::deleteLater);'), 0),
        ('a timer capturing by reference', coroutine('    QTimer::singleShot(5, reply, [&] { done = true; });'), 1),
        ('a timer on the scope', coroutine('    vesk::singleShot(5ms, scope.context(), [&] { done = true; });'), 0),
        ('a reviewed exception',
         coroutine('    // frame-safe: the loop below runs until the handler fired\n'
                   '    connect(s, &S::changed, s, [&] { done = true; });'), 0),
        ('no coroutine', {'app/x/a.cpp': 'void f()\n{\n    connect(r, &R::finished, r, [&] { g(); });\n}\n'}, 0),
        ('a coroutine lambda inside a plain function',
         {'app/x/a.cpp': 'void f()\n{\n    launch("x", [this]() -> Task<void> {\n'
                         '        connect(r, &R::finished, r, [&] { g(); });\n        co_await r;\n    });\n}\n'}, 1),
        ('a plain function beside a coroutine',
         {'app/x/a.cpp': 'Task<void> g()\n{\n    co_await x;\n}\n'
                         'void f()\n{\n    if (a) {\n        connect(r, &R::finished, r, [&] { g(); });\n    }\n}\n'}, 0),
        ('inside a block of the coroutine',
         coroutine('    if (a) {\n        connect(r, &R::finished, r, [&] { g(); });\n    }'), 1),
        ('co_await only in a comment or a text',
         {'app/x/a.cpp': 'void f()\n{\n    // co_await\n    log("co_await");\n'
                         '    connect(r, &R::finished, r, [&] { g(); });\n}\n'}, 0),
        ('a bound coroutine swallowing everything',
         coroutine('    co_await bindOwner(this);\n    try {\n        co_await y;\n    } catch (...) {\n    }'), 1),
        ('a bound coroutine letting OwnerGone through',
         coroutine('    co_await bindOwner(this);\n    try {\n        co_await y;\n'
                   '    } catch (const OwnerGone &) {\n        throw;\n    } catch (...) {\n    }'), 0),
        ('an unbound coroutine swallowing everything',
         coroutine('    try {\n        co_await y;\n    } catch (...) {\n    }'), 0),
        ('a plain lambda inside a bound coroutine',
         coroutine('    co_await bindOwner(this);\n    auto f = [] {\n        try {\n            g();\n'
                   '        } catch (...) {\n        }\n    };'), 0),
        ('outside the scanned folders',
         {'tests/app/a.cpp': 'Task<void> f()\n{\n    connect(r, &R::finished, r, [&] { g(); });\n    co_await x;\n}\n'},
         0),
    ]
    return run_cases(cases, check)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == '--self-test':
        return 1 if self_test() else 0
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    breaches = check(sys.argv[1])
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
