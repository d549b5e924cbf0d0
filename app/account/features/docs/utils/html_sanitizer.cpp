/*
 * Parses untrusted HTML with Gumbo and writes back only what fixed lists and value tests let
 * through; Markdown is first converted with md4c and then takes the same path. The public
 * overloads gather their choices in a CleanOptions and call sanitizeWith, which flattens extreme
 * nesting, parses the bytes and hands the tree to serializeClean. That walk asks appendStartTag to
 * filter attributes, where URL and style values are judged on a decoded copy from
 * decodeForSchemeCheck while the value itself, not the copy, is escaped and written. The only
 * state kept between calls is the static name tables, which do not change once built.
 */
#include "account/features/docs/utils/html_sanitizer.h"

#include <gumbo.h>
#include <md4c-html.h>
#include <md4c.h>

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk::account {
namespace {

// Lower-case names, matched against what elementName returns. serializeClean never pushes such an
// element, so its whole subtree goes with it: `<form><p>a</p></form>` leaves nothing, not even the
// text.
const QSet<QString> &blockedElements()
{
    static const QSet<QString> names = {
        QStringLiteral("script"), QStringLiteral("iframe"), QStringLiteral("object"),   QStringLiteral("embed"),
        QStringLiteral("link"),   QStringLiteral("meta"),   QStringLiteral("base"),     QStringLiteral("svg"),
        QStringLiteral("form"),   QStringLiteral("input"),  QStringLiteral("button"),   QStringLiteral("textarea"),
        QStringLiteral("select"), QStringLiteral("option"), QStringLiteral("noscript"), QStringLiteral("template"),
        QStringLiteral("math"),   QStringLiteral("frame"),  QStringLiteral("frameset"), QStringLiteral("applet"),
        QStringLiteral("portal"),
    };
    return names;
}

// What the rich-text renderer would fetch, or read style sheets from, when resources are not kept.
const QSet<QString> &resourceElements()
{
    static const QSet<QString> names = {
        QStringLiteral("img"),   QStringLiteral("image"), QStringLiteral("picture"), QStringLiteral("source"),
        QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("track"),   QStringLiteral("style"),
    };
    return names;
}

// The choices of one sanitizeWith call. The public overloads fill it by position, so the order of
// the fields matters. An empty rewriteStyle means that accepted styles are written as they came.
struct CleanOptions {
    StyleRewrite rewriteStyle;
    HtmlResources resources = HtmlResources::kept;
};

// An allow list: appendStartTag skips a name that is missing here, which is how event handlers
// such as `onclick`, and also `id`, disappear. Entries must be lower case, as the attribute name
// is lowered before the lookup.
const QSet<QString> &allowedAttributes()
{
    static const QSet<QString> names = {
        QStringLiteral("href"),        QStringLiteral("src"),         QStringLiteral("alt"),
        QStringLiteral("title"),       QStringLiteral("width"),       QStringLiteral("height"),
        QStringLiteral("style"),       QStringLiteral("class"),       QStringLiteral("align"),
        QStringLiteral("colspan"),     QStringLiteral("rowspan"),     QStringLiteral("border"),
        QStringLiteral("cellpadding"), QStringLiteral("cellspacing"), QStringLiteral("start"),
        QStringLiteral("type"),        QStringLiteral("dir"),         QStringLiteral("lang"),
    };
    return names;
}

// The one element whose text the serialiser writes unchanged. The other raw-text elements that survive the filter
// (xmp, noembed, noframes, plaintext) have their text escaped: a renderer that does not know them as raw text would
// otherwise read markup in it.
bool isRawTextElement(const QString &name) { return name == u"style"; }

// Elements written as a start tag alone. serializeClean must not push them, since popping a named
// frame writes an end tag, and HTML parsers read `</br>` as another line break.
bool isVoidElement(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("basefont"), QStringLiteral("bgsound"),
        QStringLiteral("br"),    QStringLiteral("col"),  QStringLiteral("embed"),    QStringLiteral("frame"),
        QStringLiteral("hr"),    QStringLiteral("img"),  QStringLiteral("input"),    QStringLiteral("keygen"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("param"),    QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    return names.contains(name);
}

// --- Character references the parser left behind ---------------------------------------------------------------

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isWordChar(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The code point of a numeric reference's digits; none when they name no character (too large, a surrogate).
std::optional<char32_t> codePoint(QStringView digits, int base)
{
    char32_t value = 0;
    for (const QChar c : digits) {
        const int digit = isAsciiDigit(c) ? c.unicode() - u'0' : (c.toLower().unicode() - u'a' + 10);
        value = value * char32_t(base) + char32_t(digit);
        // Checked after every digit, so the value cannot wrap: at most 0x10FFFF enters the next
        // step, and 0x10FFFF * 16 + 15 still fits in 32 bits.
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    if (value >= 0xD800 && value <= 0xDFFF) {
        return std::nullopt;
    }
    return value;
}

// Keys are lower case because the lookup lowers the name first, so `&Colon;` and `&colon;` both
// give a colon. A name outside the table stays in the text as written.
const QHash<QString, QString> &namedReferences()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("colon"), QStringLiteral(":")},    {QStringLiteral("tab"), QStringLiteral("\t")},
        {QStringLiteral("newline"), QStringLiteral("\n")}, {QStringLiteral("lpar"), QStringLiteral("(")},
        {QStringLiteral("rpar"), QStringLiteral(")")},     {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("quot"), QStringLiteral("\"")},    {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("sol"), QStringLiteral("/")},      {QStringLiteral("nbsp"), QStringLiteral(" ")},
    };
    return table;
}

// One left-to-right pass over "&#x<hex>;?", "&#<digits>;?" and "&<word>;", in that order of preference.
QString decodeReferencesOnce(const QString &text)
{
    // The output is not scanned again, so one pass removes one level: `&amp;#58;` becomes `&#58;`
    // here and a colon only in the next pass.
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        if (end < n && text[end] == u'#') {
            const bool hex = end + 1 < n && text[end + 1] == u'x';
            const qsizetype digitsStart = end + (hex ? 2 : 1);
            qsizetype j = digitsStart;
            while (j < n && (hex ? isHexDigit(text[j]) : isAsciiDigit(text[j]))) {
                ++j;
            }
            if (j == digitsStart && hex) {
                // "&#x" without hexadecimal digits: no reference at all.
                out += c;
                ++i;
                continue;
            }
            if (j > digitsStart) {
                // The semicolon is optional for numeric references and consumed when present:
                // `&#106;a` and `&#106a` both decode to `ja`.
                const qsizetype stop = (j < n && text[j] == u';') ? j + 1 : j;
                // Digits that give no code point, as in `&#xD800;`, are copied through with their
                // whole reference, so a later pass sees the same text again.
                if (const auto cp = codePoint(QStringView(text).mid(digitsStart, j - digitsStart), hex ? 16 : 10)) {
                    out += QString::fromUcs4(&*cp, 1);
                } else {
                    out += QStringView(text).mid(i, stop - i);
                }
                i = stop;
                continue;
            }
            // `&#` followed by no decimal digit: the ampersand is ordinary text and the scan
            // resumes at the `#`.
            out += c;
            ++i;
            continue;
        }
        while (end < n && isWordChar(text[end])) {
            ++end;
        }
        // Unlike a numeric reference, a named one needs its semicolon; `&colon` without it is
        // plain text.
        if (end > i + 1 && end < n && text[end] == u';') {
            const auto found = namedReferences().constFind(text.mid(i + 1, end - i - 1).toLower());
            if (found != namedReferences().constEnd()) {
                out += *found;
            } else {
                out += QStringView(text).mid(i, end + 1 - i);
            }
            i = end + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// --- Deep nesting ---------------------------------------------------------------------------------------------------

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the tag name at `from` and sets `*end` to the index just past it, from where tagEnd looks
// for the closing `>`. The name is lowered so that `<DIV>` and `</div>` match on the list of open
// elements.
QByteArray lowerName(const QByteArray &input, qsizetype from, qsizetype *end)
{
    qsizetype j = from;
    while (j < input.size() && (isAsciiAlpha(input[j]) || (input[j] >= '0' && input[j] <= '9') || input[j] == '-')) {
        ++j;
    }
    *end = j;
    return input.mid(from, j - from).toLower();
}

// Where a tag that starts at `from` ends (the index of its ">"), quotes of attribute values respected; -1 when the
// text ends first.
qsizetype tagEnd(const QByteArray &input, qsizetype from)
{
    char quote = 0;
    for (qsizetype j = from; j < input.size(); ++j) {
        const char c = input[j];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            // Only a quote that opens a value counts (after "=" and optional spaces).
            qsizetype k = j - 1;
            while (k > from && (input[k] == ' ' || input[k] == '\t' || input[k] == '\n' || input[k] == '\r')) {
                --k;
            }
            if (input[k] == '=') {
                quote = c;
            }
        } else if (c == '>') {
            return j;
        }
    }
    return -1;
}

bool opensNoScope(const QByteArray &name)
{
    // Void elements, elements whose end tag is optional (the parser closes them on the next sibling) and raw-text
    // elements never hold an open element for long.
    static const QSet<QByteArray> names = {
        "area", "base",  "basefont", "bgsound", "br",       "col",    "embed",    "frame",  "hr",
        "img",  "image", "input",    "keygen",  "link",     "meta",   "param",    "source", "track",
        "wbr",  "p",     "li",       "dt",      "dd",       "option", "optgroup", "tr",     "td",
        "th",   "thead", "tbody",    "tfoot",   "colgroup", "rb",     "rt",       "rtc",    "rp"};
    return names.contains(name);
}

// Elements whose content flattenDeepNesting must not read as tags: a `<div>` written inside a
// `<style>` or `<textarea>` opens nothing. Wider than isRawTextElement, which decides about
// escaping in the output.
bool isRawTextTag(const QByteArray &name)
{
    static const QSet<QByteArray> names = {"script", "style",   "textarea", "title",    "xmp",
                                           "iframe", "noembed", "noframes", "noscript", "plaintext"};
    return names.contains(name);
}

// Drops the start tags that would open elements beyond maxSanitizedNesting (their end tags then close nothing and
// the parser ignores them); the text between them stays. An approximation of the parser's stack of open elements
// that errs on the deep side.
QByteArray flattenDeepNesting(const QByteArray &input)
{
    // Each start tag counted below needs its own `<`, so input with no more of them than the limit
    // cannot exceed it and skips the scan.
    if (input.count('<') <= maxSanitizedNesting) {
        return input;
    }
    QByteArray out;
    qsizetype copiedUpTo = 0;
    // Names of the elements taken to be open, outermost first. The size never passes
    // maxSanitizedNesting, as a start tag met at the limit is dropped and not pushed.
    std::vector<QByteArray> open;
    const qsizetype n = input.size();
    qsizetype i = 0;
    while (i < n) {
        if (input[i] != '<' || i + 1 >= n) {
            ++i;
            continue;
        }
        if (input.mid(i, 4) == "<!--") {
            const qsizetype close = input.indexOf("-->", i + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        const bool endTag = input[i + 1] == '/';
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        if (nameStart >= n || !isAsciiAlpha(input[nameStart])) {
            ++i;
            continue;
        }
        qsizetype nameEnd = 0;
        const QByteArray name = lowerName(input, nameStart, &nameEnd);
        const qsizetype close = tagEnd(input, nameEnd);
        // A tag without its `>` runs to the end of the input, so nothing further can be counted;
        // the rest is copied as it stands.
        if (close < 0) {
            break;
        }
        if (endTag) {
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (*it == name) {
                    // Closes the innermost match and everything opened inside it: with div, b, i
                    // open, `</b>` leaves div. `std::next(it).base()` is the forward iterator to
                    // the very element `it` points at. An end tag without a match leaves the list
                    // alone.
                    open.erase(std::next(it).base(), open.end());
                    break;
                }
            }
            i = close + 1;
            continue;
        }
        if (isRawTextTag(name)) {
            // Everything after this tag is text up to the end of the input, so there is no end tag
            // to look for.
            if (name == "plaintext") {
                break;
            }
            // Skip the element's text up to its own end tag.
            qsizetype j = close + 1;
            const QByteArray endText = "</" + name;
            while (true) {
                const qsizetype found = input.indexOf("</", j);
                if (found < 0) {
                    j = n;
                    break;
                }
                if (input.mid(found, endText.size()).toLower() == endText) {
                    j = found;
                    break;
                }
                j = found + 2;
            }
            // Stops at the end tag, not behind it; the next round reads it as an end tag that
            // matches no entry, because raw-text names are never pushed.
            i = j;
            continue;
        }
        const bool selfClosing = input[close - 1] == '/';
        if (!selfClosing && !opensNoScope(name)) {
            if (qsizetype(open.size()) >= maxSanitizedNesting) {
                // Copies what lies before the tag and then moves past it, which leaves the tag
                // out. With 300 `<div>` in a row, the 257th starts at 1280 and ends at 1284: the
                // first 1280 bytes are kept and copying resumes at 1285.
                out += input.mid(copiedUpTo, i - copiedUpTo);
                copiedUpTo = close + 1;
            } else {
                open.push_back(name);
            }
        }
        i = close + 1;
    }
    // Dropping a tag sets copiedUpTo above 0, so 0 means that no tag was dropped and the input can
    // be returned whole.
    if (copiedUpTo == 0) {
        return input;
    }
    out += input.mid(copiedUpTo);
    return out;
}

// --- Walk and serialisation ------------------------------------------------------------------------------------------

QString elementName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    }
    // A tag for which Gumbo has no constant: its name is cut out of the source text. The piece is
    // a copy, since gumbo_tag_from_original_text trims it in place to the bare name.
    GumboStringPiece piece = element.original_tag;
    if (piece.data == nullptr || piece.length == 0) {
        return QString();
    }
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// Admits only lower-case ASCII letters, digits, `-`, `_` and `.`, so no name can bring a space,
// quote or bracket into the output. The name must be lowered already, as elementName does; an
// element that fails here loses its tags but keeps its content.
bool isWritableName(const QString &name)
{
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        if (!((c >= u'a' && c <= u'z') || isAsciiDigit(c) || c == u'-' || c == u'_' || c == u'.')) {
            return false;
        }
    }
    return true;
}

// Escaping the ampersand keeps text that looks like a reference literal: a parsed value `&colon;`
// is written as `&amp;colon;`, and reading it again gives `&colon;`, not a colon. Double quotes
// need escaping only in attribute values, which appendStartTag delimits with them.
void appendEscaped(QString &out, const QString &text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case 0xA0:
            out += QLatin1String("&nbsp;");
            break;
        case u'"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        // Also escaped in attribute values, as current browsers do: a renderer that reads the text again can never
        // take a value for markup.
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
}

void appendStartTag(QString &out, const QString &name, const GumboElement &element, const CleanOptions &options)
{
    const bool noResources = options.resources == HtmlResources::none;
    out += u'<';
    out += name;
    for (unsigned int a = 0; a < element.attributes.length; ++a) {
        const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[a]);
        const QString attributeName = QString::fromUtf8(attribute->name).toLower();
        if (!allowedAttributes().contains(attributeName)) {
            continue;
        }
        QString value = attribute->value ? QString::fromUtf8(attribute->value) : QString();
        // A rejected URL costs the attribute and not the element: `<a href="javascript:x">go</a>`
        // comes out as `<a>go</a>`.
        if ((attributeName == u"href" || attributeName == u"src") && !isSafeUrlValue(value)) {
            continue;
        }
        if (noResources && attributeName == u"src") {
            continue;
        }
        if (attributeName == u"style") {
            if (!isSafeStyle(value) || (noResources && styleNamesResource(value))) {
                continue;
            }
            // The callback sees a value that passed the tests above and is still unescaped;
            // escaping follows below, so it returns plain CSS text.
            if (options.rewriteStyle) {
                value = options.rewriteStyle(name, value);
            }
        }
        out += u' ';
        out += attributeName;
        out += QLatin1String("=\"");
        appendEscaped(out, value, true);
        out += u'"';
    }
    out += u'>';
}

// Writes the kept children of `root`; iterative, so that no depth of input reaches the call stack.
QString serializeClean(const GumboNode *root, const CleanOptions &options)
{
    const bool noResources = options.resources == HtmlResources::none;
    struct Frame {
        const GumboNode *node;
        unsigned int next = 0;
        QString name;         // empty for the root and for unwrapped elements
        bool rawText = false; // the element's text is written unchanged
    };
    QString out;
    std::vector<Frame> stack;
    stack.push_back({root, 0, QString(), false});
    while (!stack.empty()) {
        // This reference ends when push_back grows the vector. The cases below therefore push as
        // their last step, and `next` has been advanced before that.
        Frame &frame = stack.back();
        // Only element nodes are pushed, and sanitizeWith checks the type of the root, so reading
        // `v.element` is valid here.
        const GumboVector &children = frame.node->v.element.children;
        if (frame.next >= children.length) {
            // All children are done. For `<p>a<b>c</b></p>` the frame of `b` writes `</b>` first,
            // then that of `p` writes `</p>`; a frame with an empty name writes nothing.
            if (!frame.name.isEmpty()) {
                out += QLatin1String("</") + frame.name + u'>';
            }
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children.data[frame.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            const QString text = QString::fromUtf8(child->v.text.text);
            if (frame.rawText) {
                out += text;
            } else {
                appendEscaped(out, text, false);
            }
            break;
        }
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const QString name = elementName(child->v.element);
            if (child->type == GUMBO_NODE_TEMPLATE || blockedElements().contains(name) ||
                (noResources && resourceElements().contains(name))) {
                break;
            }
            if (!isWritableName(name)) {
                // A nameless element, or one whose name the tokenizer took with stray characters ("scr<script"),
                // cannot be written back as itself; its content can.
                stack.push_back({child, 0, QString(), frame.rawText});
                break;
            }
            appendStartTag(out, name, child->v.element, options);
            if (isVoidElement(name)) {
                break;
            }
            stack.push_back({child, 0, name, isRawTextElement(name)});
            break;
        }
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    return out;
}

// Frees the parse tree together with the pointer. It holds its own copy of the options, because
// Gumbo frees through the deallocator set there, which has to fit the allocator used for the
// parse.
struct GumboOutputDeleter {
    GumboOptions options;
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&options, output); }
};

QString sanitizeWith(const QString &html, const CleanOptions &clean)
{
    if (html.isEmpty()) {
        return html;
    }
    // Has to outlive the parse tree: Gumbo's original_tag pieces, which elementName reads, point
    // into these bytes. Being declared before `output`, it is destroyed after it.
    const QByteArray utf8 = flattenDeepNesting(html.toUtf8());
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // The parse errors are of no use here; collecting them only costs time.
    options.max_errors = 0;
    const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())), GumboOutputDeleter{options});
    // Without an element at the root there is nothing to walk; the result is then empty rather
    // than the uncleaned input.
    if (!output || !output->root || output->root->type != GUMBO_NODE_ELEMENT) {
        return QString();
    }
    return serializeClean(output->root, clean);
}

// md_html delivers its output in pieces that are not null-terminated, so each is appended by its
// length. `userdata` is the byte array that sanitizeUntrustedMarkdown passes in.
void appendMarkdownHtml(const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(text, static_cast<qsizetype>(size));
}

} // namespace

// For `java&amp;#10;script:x` the first pass gives `java&#10;script:x`, the second a real line
// feed, the third changes nothing, and the filter at the end leaves `javascript:x`. The result
// serves for testing only and is never written out.
QString decodeForSchemeCheck(const QString &value)
{
    QString text = value;
    for (int pass = 0; pass < 3; ++pass) {
        QString next = decodeReferencesOnce(text);
        if (next == text) {
            break;
        }
        text = std::move(next);
    }
    QString stripped;
    stripped.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        // Stripping comes after decoding, because a reference may itself stand for a space or a
        // control character.
        if (c.unicode() > 0x20 && c.unicode() != 0x7F) {
            stripped += c;
        }
    }
    return stripped.toLower();
}

bool isSafeUrlValue(const QString &value)
{
    const QString decoded = decodeForSchemeCheck(value);
    // A scheme starts with a letter, so an empty value, `/docs`, `#top` or `?q=1` counts as having
    // none and is accepted.
    if (decoded.isEmpty() || decoded[0] < u'a' || decoded[0] > u'z') {
        return true;
    }
    qsizetype j = 1;
    while (j < decoded.size()) {
        const QChar c = decoded[j];
        if (!((c >= u'a' && c <= u'z') || isAsciiDigit(c) || c == u'+' || c == u'.' || c == u'-')) {
            break;
        }
        ++j;
    }
    // No colon ends the scanned run, so this is a relative address: `docs/a:b` stops at the slash
    // and stays. `javascript:x` stops at its colon and goes on to the list below, which lacks it.
    if (j >= decoded.size() || decoded[j] != u':') {
        return true;
    }
    const QStringView scheme = QStringView(decoded).left(j);
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tg";
}

// Searches the decoded copy, so spaces, capitals or references in the spelling make no difference:
// `Expression (` is found as `expression(`.
bool isSafeStyle(const QString &style)
{
    const QString decoded = decodeForSchemeCheck(style);
    for (const char *marker : {"javascript:", "expression(", "@import", "url(data:text/html"}) {
        if (decoded.contains(QLatin1String(marker))) {
            return false;
        }
    }
    return true;
}

// Consulted only when resources are `none`; true makes appendStartTag drop the whole style
// attribute, not just the declaration concerned.
bool styleNamesResource(const QString &style)
{
    const QString decoded = decodeForSchemeCheck(style);
    return decoded.contains(QLatin1String("url(")) || decoded.contains(u'\\');
}

QString sanitizeUntrustedHtml(const QString &html)
{
    return sanitizeWith(html, {});
}

QString sanitizeUntrustedHtml(const QString &html, const StyleRewrite &rewriteStyle)
{
    return sanitizeWith(html, {rewriteStyle, HtmlResources::kept});
}

QString sanitizeUntrustedHtml(const QString &html, HtmlResources resources)
{
    return sanitizeWith(html, {{}, resources});
}

QString sanitizeUntrustedHtml(const QString &html, const StyleRewrite &rewriteStyle, HtmlResources resources)
{
    return sanitizeWith(html, {rewriteStyle, resources});
}

QString sanitizeUntrustedMarkdown(const QString &markdown, HtmlResources resources)
{
    // Cleaning has to follow the conversion, because Markdown syntax turns into attributes only
    // there: `[x](javascript:y)` becomes an `href` that isSafeUrlValue then rejects.
    const QByteArray input = markdown.toUtf8();
    QByteArray output;
    md_html(input.constData(), static_cast<MD_SIZE>(input.size()), appendMarkdownHtml, &output, MD_DIALECT_GITHUB, 0);
    return sanitizeUntrustedHtml(QString::fromUtf8(output), resources);
}

} // namespace vesk::account
