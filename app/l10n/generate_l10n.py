#!/usr/bin/env python3
"""Turns the message catalog data into C++.

Inputs: data/catalog.json (the catalog as delivered, never edited), data/texts.json and one
data/texts.<locale>.json per built locale beyond zh_CN and en (the texts we wrote ourselves, merged over it)
and app_localizations.h.in (the hand-written parts of the class).
Outputs, under --out-dir: common/app_localizations.h, common/app_localizations_members.cpp,
l10n/messages/message_keys.cpp, l10n/messages/messages_all.cpp and one l10n/messages/messages_<locale>.cpp
per built locale.

The build stops here, with every problem listed, when the data would give a broken product: a catalog
without a text for a key, a template whose placeholders differ between catalogs, a simple text with a
placeholder, a text of ours that would replace a delivered one, or a member without an English default. The
authoring rules are checked too: blanks at the ends and line structure as in English, Japanese texts that
differ from the Chinese ones and Russian texts that differ from both, except where a list below says.
"""

import argparse
import json
import os
import re
import sys

PLACEHOLDER = re.compile(r"\{(\d+)\}")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# Names a member cannot take: C++ keywords and macros, and names QObject or QML already use.
RESERVED = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
    class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
    decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto
    if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected
    public register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
    switch template this thread_local throw true try typedef typeid typename union unsigned using virtual void
    volatile wchar_t while xor xor_eq signals slots emit foreach forever connect disconnect parent children event
    eventFilter timerEvent childEvent customEvent sender tr metaObject objectName setObjectName property
    setProperty thread moveToThread deleteLater destroyed blockSignals signalsBlocked installEventFilter
    removeEventFilter startTimer killTimer findChild findChildren inherits isWidgetType isWindowType
    dumpObjectInfo dumpObjectTree dynamicPropertyNames receivers isSignalConnected senderSignalIndex setParent
    objectNameChanged staticMetaObject toString valueOf hasOwnProperty localeName localeChanged load
    current of maybeOf""".split()
)
# The one key whose own name is a C++ keyword gets this member name.
MEMBER_RENAMES = {"delete": "deleteText"}
CPP_TYPES = {"integer": "qint64", "text": "const QString &", "any value": "const QVariant &"}


# The two Russian texts that the catalog gives with a fault ("expired in N days" for a plan still valid):
# ours replace them, and nothing else of the catalog is ever replaced.
MENDED = {("subscriptionExpiringInDaysDetail", "ru"), ("subscriptionValidDetail", "ru")}
# Where a text need not begin or end with the blanks of the English one: the reader puts these right after a
# number, with no blank in Chinese and Japanese.
BLANKS_DIFFER = {("ago", "zh_CN"), ("ago", "ja"), ("entries", "zh_CN")}
# The Japanese texts that read exactly as the Chinese ones; every other Japanese text differs from its Chinese
# text, so a text copied over untranslated stops the build.
JA_SAME_AS_ZH = {
    "exitCountry", "trafficRateLabel", "unlockReasonHttpStatus",
    "ago", "agree", "content", "deviceUnit", "entry", "ipcidr", "priorityHigh", "priorityLow", "priorityMedium",
    "priorityNormal", "save", "seconds", "update", "url", "vuzuziSpeedLimit", "vuzuziStop", "years",
}
# The Russian texts kept in Latin letters; every other Russian text differs from its English and Chinese ones.
RU_LATIN = {
    "action_tun", "tun", "url", "logcat", "unlockServiceBahamut", "unlockServiceBilibiliHkMcTw", "ipcidr",
    "unlockReasonHttpStatus",
}
REQUIRED_LOCALES = ("en", "zh_CN")
NUMBERED_LINE = re.compile(r"^(\d+)\. ")


class DataError(Exception):
    pass


def utf16_key(s):
    return s.encode("utf-16-be")


def cpp_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def member_name(key):
    name = MEMBER_RENAMES.get(key, key)
    if not IDENTIFIER.match(name) or name in RESERVED:
        raise DataError(f"key {key!r} needs a C++-legal member name (add it to MEMBER_RENAMES)")
    return name


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def load_supplements(paths, errors):
    """Returns {key: {locale: (text, file name)}} from our supplement files, each key/locale from one file."""
    texts = {}
    for path in paths:
        name = os.path.basename(path)
        data = load_json(path)
        if not isinstance(data, dict):
            errors.append(f"{name}: not an object of keys")
            continue
        for key, by_locale in data.items():
            if not isinstance(by_locale, dict):
                errors.append(f"{name}: {key!r} does not map locales to texts")
                continue
            for locale, text in by_locale.items():
                if locale in texts.get(key, {}):
                    errors.append(f"{name}: {key}/{locale} is given again (first in {texts[key][locale][1]})")
                    continue
                texts.setdefault(key, {})[locale] = (text, name)
    return texts


def merge(catalog, texts, locales, errors):
    """Returns {key: {locale: text}} for the built locales, catalog texts first, ours filling the gaps."""
    entries = {e["key"]: e for e in catalog}
    for key, by_locale in texts.items():
        if key not in entries:
            errors.append(f"{next(iter(by_locale.values()))[1]}: {key!r} is no key of the catalog")
            continue
        for locale, (text, name) in by_locale.items():
            if entries[key]["text"].get(locale) is not None and (key, locale) not in MENDED:
                errors.append(f"{name}: {key}/{locale} would replace a text the catalog gives")
            if not isinstance(text, str):
                errors.append(f"{name}: {key}/{locale} is not a text")
    merged = {}
    for e in catalog:
        key = e["key"]
        merged[key] = {}
        for locale in locales:
            ours = texts.get(key, {}).get(locale, (None, None))[0]
            text = e["text"].get(locale)
            if (key, locale) in MENDED:
                if ours is None or ours == text:
                    errors.append(f"{key}/{locale} keeps the catalog's faulty text: give the mended one")
                text = ours
            elif text is None:
                text = ours
            if not isinstance(text, str):
                errors.append(f"catalog {locale} lacks a text for {key!r}")
                continue
            part = (e.get("partial") or {}).get(locale)
            if part and not (
                text.startswith(part["before"])
                and text.endswith(part["after"])
                and len(text) > len(part["before"]) + len(part["after"])
            ):
                errors.append(f"{key}/{locale} must complete its fixed beginning and end")
            merged[key][locale] = text
    return merged


def check(catalog, merged, locales, errors):
    keys = [e["key"] for e in catalog]
    if keys != sorted(keys, key=utf16_key) or len(set(keys)) != len(keys):
        errors.append("catalog keys are not unique and in UTF-16 code-unit order")
    numbers = [e["m"] for e in catalog if e["kind"] == "template"]
    if sorted(numbers, key=lambda m: int(m[1:])) != [f"m{i}" for i in range(len(numbers))]:
        errors.append("template numbers are not m0 … m{n-1}, each once")
    for e in catalog:
        key = e["key"]
        if e["kind"] == "template":
            want = sorted(p["index"] for p in e["params"])
            for locale, text in merged[key].items():
                found = [int(n) for n in PLACEHOLDER.findall(text)]
                if sorted(found) != want:
                    errors.append(f"template {key}/{locale} has placeholders {found}, expected each of {want} once")
        elif e["kind"] == "simple":
            for locale, text in merged[key].items():
                if PLACEHOLDER.search(text):
                    errors.append(f"simple text {key}/{locale} contains a placeholder")
        else:
            errors.append(f"{key}: unknown kind {e['kind']!r}")
        if e["member"]:
            if "en" not in merged[key]:
                errors.append(f"member {key} has no English default")
            if e["kind"] == "template":
                for p in e["params"]:
                    if "fixed" not in p and p.get("type") not in CPP_TYPES:
                        errors.append(f"member {key}: parameter {p['index']} has no usable type")


def edge_blanks(text):
    return text[: len(text) - len(text.lstrip())], text[len(text.rstrip()) :]


def line_shape(line):
    """What a reader sees of a line's role: an empty line, an item, a continuation, a numbered cause, text."""
    if not line:
        return "empty"
    if line.startswith("· "):
        return "item"
    if line.startswith("  "):
        return "continuation"
    numbered = NUMBERED_LINE.match(line)
    return f"number {numbered.group(1)}" if numbered else "text"


def check_authoring(catalog, merged, locales, errors):
    """The rules every catalog's texts follow, measured against the English text of the same key."""
    for e in catalog:
        key = e["key"]
        texts = merged[key]
        en = texts.get("en")
        if en is None:
            continue
        for locale, text in texts.items():
            where = f"{key}/{locale}"
            if locale != "en" and (key, locale) not in BLANKS_DIFFER and edge_blanks(text) != edge_blanks(en):
                errors.append(f"{where} begins or ends with other blanks than the English text")
            lines, en_lines = text.split("\n"), en.split("\n")
            if [line_shape(l) for l in lines] != [line_shape(l) for l in en_lines]:
                errors.append(
                    f"{where} has {len(lines)} line(s) shaped otherwise than the English text's {len(en_lines)}"
                )
        zh = texts.get("zh_CN")
        ja = texts.get("ja")
        if ja is not None and (ja == zh) != (key in JA_SAME_AS_ZH):
            errors.append(f"{key}/ja {'must read' if key in JA_SAME_AS_ZH else 'reads'} exactly as the Chinese text")
        ru = texts.get("ru")
        if ru is not None and key not in RU_LATIN and ru in (en, zh):
            errors.append(f"{key}/ru reads exactly as the English or Chinese text")


def fill(text, args):
    return PLACEHOLDER.sub(lambda m: args[int(m.group(1))] if int(m.group(1)) < len(args) else m.group(0), text)


def member_defaults_agree(catalog, merged, errors):
    """A member's default is the en text filled with its arguments: check it with sample arguments."""
    for e in catalog:
        if not e["member"] or "en" not in merged[e["key"]]:
            continue
        en = merged[e["key"]]["en"]
        if e["kind"] == "simple":
            continue
        sample = [p.get("fixed", f"<arg{p['index']}>") for p in sorted(e["params"], key=lambda p: p["index"])]
        if PLACEHOLDER.search(fill(en, sample)):
            errors.append(f"member {e['key']}: default text keeps a placeholder")


def write_if_changed(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)


BANNER = "// Generated by app/l10n/generate_l10n.py from app/l10n/data: edit those, not this file.\n"


def gen_keys(catalog):
    rows = []
    for e in catalog:
        kind = "MessageKind::Template" if e["kind"] == "template" else "MessageKind::Simple"
        number = int(e["m"][1:]) if e["kind"] == "template" else -1
        count = len(e["params"]) if e["kind"] == "template" else 0
        rows.append(f"    {{{cpp_string(e['key'])}, {kind}, {number}, {count}, {'true' if e['member'] else 'false'}}},")
    return (
        BANNER
        + '#include "l10n/messages/message_lookup.h"\n\nnamespace vesk::l10n {\n\n'
        + "namespace {\n"
        + f"constexpr MessageKey keyTable[{len(catalog)}] = {{\n"
        + "\n".join(rows)
        + "\n};\n} // namespace\n\n"
        + "std::span<const MessageKey> messageKeys()\n{\n    return keyTable;\n}\n\n"
        + "} // namespace vesk::l10n\n"
    )


def locale_ident(locale):
    return "messages_" + locale


def gen_catalog(catalog, merged, locale):
    rows = "\n".join(f"    {cpp_string(merged[e['key']][locale])}," for e in catalog)
    ns = locale_ident(locale)
    return (
        BANNER
        + '#include "l10n/messages/message_lookup.h"\n\n#include <string_view>\n\n'
        + f"namespace vesk::l10n::{ns} {{\n\n"
        + "namespace {\n"
        + f"constexpr std::u16string_view texts[{len(catalog)}] = {{\n{rows}\n}};\n"
        + "} // namespace\n\n"
        + "const MessageLookup &messages()\n{\n"
        + f"    static const MessageLookup lookup(QStringLiteral({json.dumps(locale)}), texts);\n"
        + "    return lookup;\n}\n\n"
        + f"}} // namespace vesk::l10n::{ns}\n"
    )


def gen_all(locales):
    decls = "\n".join(f"namespace {locale_ident(l)} {{\nconst MessageLookup &messages();\n}}" for l in locales)
    rows = "\n".join(f"        {{u\"{l}\", &{locale_ident(l)}::messages}}," for l in sorted(locales, key=utf16_key))
    return (
        BANNER
        + '#include "l10n/messages/messages_all.h"\n\nnamespace vesk::l10n {\n\n'
        + decls
        + "\n\nstd::span<const CatalogLoader> deferredLibraries()\n{\n"
        + f"    static const CatalogLoader loaders[] = {{\n{rows}\n    }};\n    return loaders;\n}}\n\n"
        + "} // namespace vesk::l10n\n"
    )


def params_of(e):
    return sorted(e["params"], key=lambda p: p["index"]) if e["kind"] == "template" else []


def signature(e):
    args = [f"{CPP_TYPES[p['type']]}arg{p['index']}" if CPP_TYPES[p["type"]].endswith("&")
            else f"{CPP_TYPES[p['type']]} arg{p['index']}"
            for p in params_of(e) if "fixed" not in p]
    return ", ".join(args)


def doc(e, merged):
    lines = [f"    // {json.dumps(merged[e['key']]['en'], ensure_ascii=False)}"]
    for p in params_of(e):
        what = f"always {json.dumps(p['fixed'])}" if "fixed" in p else f"{p.get('name')} ({p.get('type')})"
        lines.append(f"    // {{{p['index']}}}: {what}")
    return "\n".join(lines)


def gen_header(catalog, merged, template):
    members = [e for e in catalog if e["member"]]
    props, decls, privs = [], [], []
    for e in members:
        name = member_name(e["key"])
        if e["kind"] == "simple":
            props.append(f"    Q_PROPERTY(QString {name} READ {name} NOTIFY localeChanged FINAL)")
            decls.append(f"{doc(e, merged)}\n    QString {name}() const;")
        else:
            props.append(f"    Q_PROPERTY(QJSValue {name} READ {name}Function NOTIFY localeChanged FINAL)")
            decls.append(f"{doc(e, merged)}\n    QString {name}({signature(e)}) const;")
            privs.append(f"    QJSValue {name}Function() const;")
    out = template
    for marker, value in (
        ("@PROPERTIES@", "\n".join(props)),
        ("@MEMBERS@", "\n\n".join(decls)),
        ("@TEMPLATE_FUNCTIONS@", "\n".join(privs)),
        ("@TEMPLATE_MEMBER_COUNT@", str(sum(1 for e in members if e["kind"] == "template"))),
    ):
        if marker not in out:
            raise DataError(f"header template lacks {marker}")
        out = out.replace(marker, value)
    return BANNER.replace("from app/l10n/data", "from app/l10n/app_localizations.h.in") + out


def arg_text(p):
    if "fixed" in p:
        return f"QStringLiteral({json.dumps(p['fixed'])})"
    if p["type"] == "integer":
        return f"QString::number(arg{p['index']})"
    if p["type"] == "any value":
        return f"textForm(arg{p['index']})"
    return f"arg{p['index']}"


def qml_arg(p, i):
    if p["type"] == "integer":
        return f"integerArgument(args.at({i}))"
    if p["type"] == "any value":
        return f"args.at({i})"
    return f"args.at({i}).toString()"


def gen_members(catalog, merged):
    out = [
        BANNER,
        '#include "common/app_localizations.h"\n\n#include "l10n/messages/message_lookup.h"\n\n',
        "namespace vesk {\n\nusing l10n::integerArgument;\nusing l10n::textForm;\n\n",
    ]
    calls = []
    template_index = 0
    for index, e in enumerate(catalog):
        if not e["member"]:
            continue
        name = member_name(e["key"])
        en = cpp_string(merged[e["key"]]["en"])
        if e["kind"] == "simple":
            out.append(f"QString AppLocalizations::{name}() const\n{{\n    return l10n::message({index}, {en});\n}}\n\n")
            continue
        args = ", ".join(arg_text(p) for p in params_of(e))
        out.append(
            f"QString AppLocalizations::{name}({signature(e)}) const\n{{\n"
            f"    return l10n::templateMessage({index}, {en}, {{{args}}});\n}}\n\n"
            f"QJSValue AppLocalizations::{name}Function() const\n{{\n"
            f"    return templateFunction({template_index});\n}}\n\n"
        )
        free = [p for p in params_of(e) if "fixed" not in p]
        call_args = ", ".join(qml_arg(p, i) for i, p in enumerate(free))
        calls.append(
            f"    case {template_index}:\n"
            f"        if (args.size() != {len(free)}) {{\n"
            f"            return std::nullopt;\n        }}\n"
            f"        return {name}({call_args});"
        )
        template_index += 1
    out.append(
        "std::optional<QString> AppLocalizations::callTemplate(int templateMember, const QVariantList &args) const\n{\n"
        "    switch (templateMember) {\n" + "\n".join(calls) + "\n    default:\n        return std::nullopt;\n    }\n}\n\n"
    )
    out.append("} // namespace vesk\n")
    return "".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--catalog", required=True)
    ap.add_argument("--texts", nargs="+", required=True, help="our supplement files, merged over the catalog")
    ap.add_argument("--header-template", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--locales", nargs="+", required=True)
    a = ap.parse_args(argv)

    errors = []
    try:
        catalog = load_json(a.catalog)["keys"]
        missing = [l for l in REQUIRED_LOCALES if l not in a.locales]
        if missing:
            raise DataError(f"the locales {missing} are always built: the members fall back to them")
        texts = load_supplements(a.texts, errors)
        with open(a.header_template, encoding="utf-8") as f:
            template = f.read()
        merged = merge(catalog, texts, a.locales, errors)
        check(catalog, merged, a.locales, errors)
        check_authoring(catalog, merged, a.locales, errors)
        member_defaults_agree(catalog, merged, errors)
        for e in catalog:
            if e["member"]:
                member_name(e["key"])
    except (OSError, ValueError, KeyError, DataError) as ex:
        errors.append(str(ex))
    if errors:
        shown = errors[:40]
        more = f"\n… and {len(errors) - len(shown)} more" if len(errors) > len(shown) else ""
        sys.stderr.write("l10n: the catalog data is not usable:\n  " + "\n  ".join(shown) + more + "\n")
        return 1

    out = a.out_dir
    write_if_changed(os.path.join(out, "common/app_localizations.h"), gen_header(catalog, merged, template))
    write_if_changed(os.path.join(out, "common/app_localizations_members.cpp"), gen_members(catalog, merged))
    write_if_changed(os.path.join(out, "l10n/messages/message_keys.cpp"), gen_keys(catalog))
    write_if_changed(os.path.join(out, "l10n/messages/messages_all.cpp"), gen_all(a.locales))
    for locale in a.locales:
        write_if_changed(
            os.path.join(out, f"l10n/messages/{locale_ident(locale)}.cpp"), gen_catalog(catalog, merged, locale)
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
