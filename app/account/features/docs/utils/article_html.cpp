/*
 * Turns article bodies into HTML by a chain of text rewrites, each working on the output of the
 * one before, so the order of the steps carries meaning. Raw tags are cleaned and swapped for
 * numbered placeholders first, then the Markdown-like marks are rewritten, and the cleaned blocks
 * return at the end. One flag picks the output: mostly bare tags for a page that brings its own
 * style element, or inline styles for a fragment. Both entry points sanitise the chain's result
 * before wrapping it. Apart from patterns compiled once into function statics, nothing is kept
 * between calls.
 */
#include "account/features/docs/utils/article_html.h"

#include "account/features/docs/utils/article_patterns.h"
#include "account/features/docs/utils/html_sanitizer.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace vesk::account {
namespace {

// Line terminators as the dialect knows them: a carriage return ends a line as a line feed does.
QRegularExpression pattern(const QString &text, QRegularExpression::PatternOptions options = {})
{
    // The verb counts only at the very start of a pattern, so it goes before the caller's text. It
    // governs "." and, with the multi-line option, "^" and "$"; an explicit "\n" in a pattern
    // still means a line feed alone.
    QRegularExpression re(QStringLiteral("(*ANYCRLF)") + text, options);
    re.optimize();
    return re;
}

// Needed by the patterns that work line by line: without it "^" and "$" would match only at the
// ends of the whole text.
constexpr auto multiLine = QRegularExpression::MultilineOption;

// Every match of `re` in `text`, left to right and without overlap, replaced by what `replace` makes of it.
QString replaceEach(const QString &text, const QRegularExpression &re,
                    const std::function<QString(const QRegularExpressionMatch &)> &replace)
{
    QString out;
    // End of the last match in "text": what lies between it and the next match is copied
    // unchanged. Replacements go straight to "out" and are not scanned again by the same pattern.
    qsizetype copied = 0;
    bool matched = false;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        matched = true;
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += replace(match);
        copied = match.capturedEnd();
    }
    if (!matched) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// Style and content are inserted as given, without escaping, so a style must not hold a double
// quote. Content may already be HTML, which lets calls nest.
QString styled(const char *tag, const QString &style, const QString &content)
{
    const QString name = QString::fromLatin1(tag);
    return QChar(u'<') + name + QStringLiteral(" style=\"") + style + QStringLiteral("\">") + content +
           QStringLiteral("</") + name + u'>';
}

// Returns the background first, the accent second. The comparison is case-sensitive, so the caller
// lowers the kind beforehand; an unlisted kind such as "note" gets the greys.
QPair<QString, QString> containerColours(const QString &kind)
{
    if (kind == u"tip") {
        return {QStringLiteral("#e8f5e9"), QStringLiteral("#2e7d32")};
    }
    if (kind == u"warning") {
        return {QStringLiteral("#fff8e1"), QStringLiteral("#f57f17")};
    }
    if (kind == u"danger") {
        return {QStringLiteral("#fce4ec"), QStringLiteral("#c62828")};
    }
    if (kind == u"info") {
        return {QStringLiteral("#e3f2fd"), QStringLiteral("#1565c0")};
    }
    return {QStringLiteral("#f5f5f5"), QStringLiteral("#333")};
}

// Indexed by heading level minus one, so it needs six entries, in order, for the loop over levels
// 6 to 1 in convert.
const char *const fragmentHeadingStyles[] = {
    "margin:14px 0 4px;font-size:1.4em", "margin:12px 0 4px;font-size:1.2em", "margin:10px 0 3px;font-size:1.08em",
    "margin:8px 0 3px;font-size:1em",    "margin:8px 0 3px;font-size:0.95em", "margin:8px 0 3px;font-size:0.9em",
};

QString parseRow(const QString &line, const QString &cell, const QString &cellStyle)
{
    QString row = QStringLiteral("<tr>");
    // Splitting "| a | b |" gives four pieces, the first and last of them empty; skipping empties
    // removes the outer pipes and leaves two cells. A piece of blanks alone yields no cell either.
    for (const QString &piece : line.split(u'|')) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        row += QChar(u'<') + cell + (cellStyle.isEmpty() ? QString() : QStringLiteral(" style=\"") + cellStyle + u'"') +
               u'>' + trimmed + QStringLiteral("</") + cell + u'>';
    }
    return row + QStringLiteral("</tr>");
}

// The style rewrites of the fragment: gradients become their first plain colour (the renderer draws none), and a
// link with a background becomes a block so that the background shows. The gradients are found by hand: their
// patterns scanned to the end of the style from every opener that is never closed.
QString rewriteFragmentStyle(const QString &element, const QString &style)
{
    static const QRegularExpression hexColour = pattern(QStringLiteral("#[0-9a-fA-F]{3,8}"));
    // Runs before replaceGradients, which also accepts linear gradients and would otherwise take
    // them first. The property written here, "background-color", is not matched again by the
    // second pass, which wants a colon after "background".
    QString out = article::replaceGradientColours(
        style, [](QStringView colour) { return QStringLiteral("background-color:") + colour.toString(); });
    // Takes what the first pass left, up to the closing parenthesis:
    // "background:radial-gradient(circle, #abc, #def)" becomes "background-color:#abc". A gradient
    // without a hexadecimal colour gets the fixed fallback.
    out = article::replaceGradients(out, [](QStringView gradient) {
        const QRegularExpressionMatch colour = hexColour.match(gradient.toString());
        return QStringLiteral("background-color:") +
               (colour.hasMatch() ? colour.captured(0) : QStringLiteral("#6c63ff"));
    });
    // Both tests are plain substring searches on the rewritten style, so a gradient counts as a
    // background by now, and a style that mentions "display" anywhere is left as it is.
    if (element == u"a" && out.contains(QLatin1String("background-color")) && !out.contains(QLatin1String("display"))) {
        out += QStringLiteral(";display:inline-block");
    }
    return out;
}

// The dialect's steps 1 to 17 for one kind of output; the caller sanitises the result.
QString convert(const QString &body, bool fragment)
{
    QString text = body;

    // Raw HTML is set aside behind placeholders, cleaned, so that the Markdown steps never see inside it.
    QList<QPair<QString, QString>> blocks;
    // A block runs from a start tag to the first end tag of the same name, or is the start tag
    // alone when no such end tag follows.
    text = article::setAsideRawHtml(text, [&blocks](QStringView match) {
        // The number is the block's index in "blocks", so it must be taken before the append. The
        // key holds no asterisk, backtick or bracket, so the inline steps below find no mark in
        // it.
        const QString key = QChar(0) + QStringLiteral("HTML_BLOCK_") + QString::number(blocks.size()) + QChar(0);
        // Cleaned here without the fragment's style rewrite or resource setting; those come with
        // the final pass in articleToHtmlFragment, which sees the blocks again after they are put
        // back.
        blocks.append({key, sanitizeUntrustedHtml(match.toString())});
        return key;
    });

    text = article::replaceContainers(text, [fragment](const article::Container &m) {
        const QString kind = m.kind.toString().toLower();
        QString title = m.title.trimmed().toString();
        const QString content = m.content.trimmed().toString();
        const auto [background, accent] = containerColours(kind);
        if (title.isEmpty()) {
            title = kind.toUpper();
        }
        // The 4px border text doubles as a marker: the dark rule in articleToHtmlDocument selects
        // containers by "border-left:4px solid", so the two must change together.
        const QString divStyle =
            QStringLiteral("background:") + background +
            (fragment ? QStringLiteral(";border-left:3px solid ") : QStringLiteral(";border-left:4px solid ")) +
            accent +
            (fragment ? QStringLiteral(";border-radius:6px;padding:8px 12px;margin:8px 0")
                      : QStringLiteral(";border-radius:6px;padding:12px 16px;margin:12px 0"));
        QString inner = content;
        // With the line feeds gone, the line-based steps below no longer see separate lines in the
        // content: "- a" on its second line stays text, while emphasis and links still work.
        inner.replace(u'\n', QStringLiteral("<br>"));
        return styled("div", divStyle,
                      styled("strong", QStringLiteral("color:") + accent, title) + QStringLiteral("<br>") + inner);
    });

    // The word right after the opening backticks, usually a language name, is matched but not
    // captured, so it is dropped along with the line feed after it.
    static const QRegularExpression fence = pattern(QStringLiteral(R"(```\w*\n?([\s\S]*?)```)"));
    text = replaceEach(text, fence, [fragment](const QRegularExpressionMatch &m) {
        QString code = m.captured(1);
        // The ampersand must go first: done last, it would turn the "&lt;" made from "<" into
        // "&amp;lt;".
        code.replace(u'&', QStringLiteral("&amp;"))
            .replace(u'<', QStringLiteral("&lt;"))
            .replace(u'>', QStringLiteral("&gt;"));
        code = code.trimmed();
        if (!fragment) {
            return QStringLiteral("<pre><code>") + code + QStringLiteral("</code></pre>");
        }
        return styled("pre",
                      QStringLiteral("background:#f4f4f4;padding:10px;border-radius:6px;overflow-x:auto;margin:6px 0"),
                      styled("code", QStringLiteral("font-family:monospace;font-size:0.9em"), code));
    });

    // Three hyphens or more, alone on the line; a trailing space keeps it from matching.
    static const QRegularExpression rule = pattern(QStringLiteral("^---+$"), multiLine);
    text = replaceEach(text, rule, [fragment](const QRegularExpressionMatch &) {
        return fragment ? QStringLiteral("<hr style=\"border:none;border-top:1px solid #e0e0e0;margin:10px 0\">")
                        : QStringLiteral("<hr>");
    });

    for (int level = 6; level >= 1; --level) {
        // Wants exactly "level" hashes and then a space, so "### A" matches at level 3 only, and
        // seven hashes stay text. It depends on the level, so it is built anew on each conversion
        // instead of being static.
        const QRegularExpression heading =
            pattern(QChar(u'^') + QString(level, u'#') + QStringLiteral(" (.+)$"), multiLine);
        const QString tag = QStringLiteral("h") + QString::number(level);
        text = replaceEach(text, heading, [&](const QRegularExpressionMatch &m) {
            const QString style =
                fragment ? QStringLiteral(" style=\"") + QString::fromLatin1(fragmentHeadingStyles[level - 1]) + u'"'
                         : QString();
            return QChar(u'<') + tag + style + u'>' + m.captured(1) + QStringLiteral("</") + tag + u'>';
        });
    }

    // Longest marker first. If the two-asterisk pattern ran first on "***a***", it would take "*a"
    // as its content and leave a stray asterisk behind. The dot stops at a line end, so emphasis
    // cannot span lines.
    static const QRegularExpression strongEm = pattern(QStringLiteral(R"(\*\*\*(.*?)\*\*\*)"));
    static const QRegularExpression strong = pattern(QStringLiteral(R"(\*\*(.*?)\*\*)"));
    static const QRegularExpression em = pattern(QStringLiteral(R"(\*(.*?)\*)"));
    text = replaceEach(text, strongEm, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("<strong><em>") + m.captured(1) + QStringLiteral("</em></strong>");
    });
    text = replaceEach(text, strong, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("<strong>") + m.captured(1) + QStringLiteral("</strong>");
    });
    text = replaceEach(text, em, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("<em>") + m.captured(1) + QStringLiteral("</em>");
    });

    // Must follow the fences: on "```x```" it would match the innermost pair and leave two
    // backticks on either side. Unlike emphasis, a code span may cross a line end.
    static const QRegularExpression inlineCode = pattern(QStringLiteral("`([^`]+)`"));
    text = replaceEach(text, inlineCode, [fragment](const QRegularExpressionMatch &m) {
        return fragment ? styled("code",
                                 QStringLiteral("background:#f4f4f4;padding:2px 4px;border-radius:3px;font-size:0.9em"),
                                 m.captured(1))
                        : QStringLiteral("<code>") + m.captured(1) + QStringLiteral("</code>");
    });

    // Images go before links because "![a](b)" contains "[a](b)": the link step would turn that
    // into an anchor and leave the "!" as text. Label and target are inserted as written; the
    // callers' sanitising deals with them.
    text = article::replaceImages(text, [fragment](const article::Bracketed &m) {
        return QStringLiteral("<img alt=\"") + m.label.toString() + QStringLiteral("\" src=\"") + m.target.toString() +
               u'"' +
               (fragment ? QStringLiteral(" style=\"max-width:100%;height:auto;border-radius:8px;margin:8px 0\"")
                         : QString()) +
               u'>';
    });

    // A link needs a label and a target, so "[](b)" and "[a]()" stay text; an image may have an
    // empty label.
    text = article::replaceLinks(text, [fragment](const article::Bracketed &m) {
        return QStringLiteral("<a href=\"") + m.target.toString() + u'"' +
               (fragment ? QStringLiteral(" style=\"color:#1976D2\"") : QString()) + u'>' + m.label.toString() +
               QStringLiteral("</a>");
    });

    // Shared by bullets and numbered lines, whose patterns must both keep the item's text in group
    // 1.
    const auto item = [fragment](const QRegularExpressionMatch &m) {
        return (fragment ? QStringLiteral("<li style=\"margin:2px 0\">") : QStringLiteral("<li>")) + m.captured(1) +
               QStringLiteral("</li>");
    };
    static const QRegularExpression bullet = pattern(QStringLiteral("^[-*+] (.+)$"), multiLine);
    text = replaceEach(text, bullet, item);

    // Gathers neighbouring items, with at most one line feed between them, into one list. The
    // fragment's items carry a style attribute, which the plain pattern would not match. List
    // items from raw HTML are still behind placeholders here.
    static const QRegularExpression listPlain = pattern(QStringLiteral(R"((<li>.*?</li>\n?)+)"));
    static const QRegularExpression listStyled = pattern(QStringLiteral(R"((<li[^>]*>.*?</li>\n?)+)"));
    text = replaceEach(text, fragment ? listStyled : listPlain, [fragment](const QRegularExpressionMatch &m) {
        return fragment ? styled("ul", QStringLiteral("padding-left:22px;margin:4px 0"), m.captured(0))
                        : QStringLiteral("<ul>") + m.captured(0) + QStringLiteral("</ul>");
    });

    // Runs after the gathering above: moved before it, a "1. a" line next to a bullet would end up
    // inside the bullet's list.
    static const QRegularExpression numbered = pattern(QStringLiteral(R"(^\d+\. (.+)$)"), multiLine);
    text = replaceEach(text, numbered, item);

    static const QRegularExpression quote = pattern(QStringLiteral(R"((^> .+(\n> .+)*))"), multiLine);
    static const QRegularExpression quoteMark = pattern(QStringLiteral("^> "), multiLine);
    text = replaceEach(text, quote, [fragment](const QRegularExpressionMatch &m) {
        QString inner = m.captured(0);
        // The marks must go while the line feeds are still there, since "^" finds them only at
        // line starts: "> a" and "> b" on two lines become "a" and "b" joined by a break.
        inner.remove(quoteMark);
        inner.replace(u'\n', QStringLiteral("<br>"));
        return fragment ? styled("blockquote",
                                 QStringLiteral(
                                     "border-left:3px solid #1976D2;margin:6px 0;padding:2px 0 2px 12px;color:#555"),
                                 inner)
                        : QStringLiteral("<blockquote>") + inner + QStringLiteral("</blockquote>");
    });

    // Needs a header row, a separator row and at least one body row; otherwise the lines stay
    // text. The separator is group 2 and is never read, so alignment colons have no effect.
    static const QRegularExpression table =
        pattern(QStringLiteral(R"((^\|.+\|[ \t]*\n)(^\|[-| :]+\|[ \t]*\n)((?:^\|.+\|[ \t]*\n?)+))"), multiLine);
    text = replaceEach(text, table, [fragment](const QRegularExpressionMatch &m) {
        const QString cellStyle = QStringLiteral("border:1px solid #ddd;padding:8px;text-align:left");
        const QString header = parseRow(m.captured(1).trimmed(), QStringLiteral("th"),
                                        fragment ? cellStyle + QStringLiteral(";background:#f4f4f4") : QString());
        QString rows;
        // Trimming first drops the line feed after the last row, which would otherwise split off
        // an empty line and add an empty row.
        for (const QString &line : m.captured(3).trimmed().split(u'\n')) {
            rows += parseRow(line.trimmed(), QStringLiteral("td"), fragment ? cellStyle : QString());
        }
        const QString inner =
            QStringLiteral("<thead>") + header + QStringLiteral("</thead><tbody>") + rows + QStringLiteral("</tbody>");
        return fragment ? styled("table", QStringLiteral("border-collapse:collapse;width:100%"), inner)
                        : QStringLiteral("<table>") + inner + QStringLiteral("</table>");
    });

    static const QRegularExpression paragraphs = pattern(QStringLiteral("\\n\\n+"));
    // Must precede the single line breaks: they would put a break tag before each of two adjacent
    // line feeds, and no blank line would be left to split at.
    text.replace(paragraphs, QStringLiteral("\n</p><p>\n"));
    static const QRegularExpression lineBreaks = pattern(QStringLiteral("(?<!</p>)\\n(?!<)"));
    // A line feed right before a tag gets no break, so a heading or list on the next line adds
    // none. A placeholder starts with NUL, not "<", so a line feed before a raw block does become
    // a break.
    text.replace(lineBreaks, QStringLiteral("<br>\n"));

    // Every placeholder back in one pass (the cleaned blocks hold no NUL, so none of them can hold a placeholder).
    static const QRegularExpression placeholder(QStringLiteral("\\x{0}HTML_BLOCK_(\\d+)\\x{0}"));
    return replaceEach(text, placeholder, [&blocks](const QRegularExpressionMatch &m) {
        bool ok = false;
        const qsizetype index = m.captured(1).toLongLong(&ok);
        // A number too large for the conversion clears "ok", and one past the list fails the
        // bound; either way the matched text stays as it was.
        return ok && index < blocks.size() ? blocks[index].second : m.captured(0);
    });
}

// Four colours in fixed order: text, page background, code background, rule lines.
// articleToHtmlDocument reads them by index, so both variants must keep all four fields.
const char *documentStyle(bool dark)
{
    return dark ? "#e0e0e0|#1e1e1e|#2d2d2d|#444" : "#1a1a1a|#ffffff|#f4f4f4|#e0e0e0";
}

} // namespace

// Only the converted body goes through the sanitiser; the head is built from constants around it.
// Headings and the other bare tags get their look from the rules below, where the fragment has
// inline styles, so a change of look usually needs both places.
QString articleToHtmlDocument(const QString &body, bool dark)
{
    const QStringList colours = QString::fromLatin1(documentStyle(dark)).split(u'|');
    const QString &textColour = colours[0], &page = colours[1], &code = colours[2], &rule = colours[3];
    const QStringList rules = {
        QStringLiteral("body{font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;padding:12px 14px;"
                       "line-height:1.5;word-wrap:break-word;color:%1;background:%2;max-width:100%}")
            .arg(textColour, page),
        QStringLiteral("img{max-width:100%;height:auto;border-radius:8px;margin:6px 0}"),
        QStringLiteral("pre{background:%1;padding:10px;border-radius:6px;overflow-x:auto;margin:8px 0}").arg(code),
        QStringLiteral("code{background:%1;padding:2px 4px;border-radius:3px;font-size:.9em;font-family:monospace}")
            .arg(code),
        QStringLiteral("a{color:#1976D2;text-decoration:none}"),
        QStringLiteral("a:hover{text-decoration:underline}"),
        QStringLiteral("blockquote{border-left:3px solid #1976D2;margin:6px 0;padding:2px 0 2px 12px;color:#555}"),
        QStringLiteral("h1{font-size:1.4em;margin:14px 0 4px}"),
        QStringLiteral("h2{font-size:1.2em;margin:12px 0 4px}"),
        QStringLiteral("h3{font-size:1.08em;margin:10px 0 3px}"),
        QStringLiteral("h4{font-size:1em;margin:8px 0 3px}"),
        QStringLiteral("hr{border:none;border-top:1px solid %1;margin:10px 0}").arg(rule),
        QStringLiteral("ul,ol{padding-left:22px;margin:4px 0}"),
        QStringLiteral("li{margin:2px 0}"),
        QStringLiteral("table{border-collapse:collapse;width:100%;margin:6px 0}"),
        QStringLiteral("th,td{border:1px solid #ddd;padding:6px 8px;text-align:left}"),
        QStringLiteral("th{background:%1}").arg(code),
        QStringLiteral("p{margin:4px 0}"),
        QStringLiteral("::-webkit-scrollbar{width:8px;height:8px}"),
        QStringLiteral("::-webkit-scrollbar-thumb{background:%1;border-radius:4px}").arg(rule),
    };
    QStringList styles = rules;
    if (dark) {
        // The containers keep their pale backgrounds in both themes; the dark page's light text would vanish on them.
        styles << QStringLiteral("div[style*=\"border-left:4px solid\"]{color:#1a1a1a}");
    }
    // The policy goes into a double-quoted attribute, so it may hold single quotes only. It stands
    // before the style element, and its inline-style allowance is what lets that element and the
    // containers' style attributes apply.
    return QStringLiteral("<!DOCTYPE html><html><head>\n"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
           QString::fromLatin1(articleContentSecurityPolicy) +
           QStringLiteral(
               "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<style>\n") +
           styles.join(u'\n') + QStringLiteral("\n</style></head><body>") +
           sanitizeUntrustedHtml(convert(body, false)) + QStringLiteral("\n</body></html>");
}

QString articleToHtmlFragment(const QString &body, HtmlResources resources)
{
    // The chain writes only the joints between paragraphs, a closing tag and then an opening one,
    // so the outer pair is added here, after sanitising.
    return QStringLiteral("<p>") + sanitizeUntrustedHtml(convert(body, true), rewriteFragmentStyle, resources) +
           QStringLiteral("</p>");
}

} // namespace vesk::account
