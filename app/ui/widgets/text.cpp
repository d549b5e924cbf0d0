/*
 * Cuts text into plain and emoji runs with one regular expression, then turns those runs into
 * styled markup. The styled form is built from the same run list, so both agree on what counts as
 * an emoji.
 */
#include "ui/widgets/text.h"

#include <QRegularExpression>

namespace vesk {
namespace {

// Single emoji and emoji sequences: flags, keycaps, pictographs with variation selectors, skin-tone
// modifiers and tags, joined by zero-width joiners.
const QRegularExpression &emojiPattern()
{
    // Static, so the pattern is compiled once. Flags take indicators in pairs, so a third in a row
    // stays plain, and a digit counts as emoji only with the keycap mark after it.
    static const QRegularExpression pattern(
        QStringLiteral("\\p{Regional_Indicator}\\p{Regional_Indicator}"
                       "|[#*0-9]\\x{FE0F}?\\x{20E3}"
                       "|\\p{Extended_Pictographic}(?:\\x{FE0F}|\\p{Emoji_Modifier}|[\\x{E0020}-\\x{E007F}])*"
                       "(?:\\x{200D}\\p{Extended_Pictographic}(?:\\x{FE0F}|\\p{Emoji_Modifier})*)*"));
    return pattern;
}

} // namespace

QList<TextRun> emojiRuns(const QString &text)
{
    QList<TextRun> runs;
    qsizetype at = 0;
    auto matches = emojiPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Text between two matches becomes a plain run. For "Hi 😀!" the match starts at 3, giving
        // "Hi ", then the emoji, and at becomes 5 because the emoji takes two UTF-16 units; "!" is
        // the tail.
        if (match.capturedStart() > at) {
            runs.append({text.mid(at, match.capturedStart() - at), false});
        }
        runs.append({match.captured(), true});
        at = match.capturedEnd();
    }
    if (at < text.size()) {
        runs.append({text.mid(at), false});
    }
    return runs;
}

QString emojiStyledText(const QString &text)
{
    QString styled;
    for (const TextRun &run : emojiRuns(text)) {
        // Escaping comes before any tag is added; done later, it would turn the br and font tags
        // into visible text.
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (run.emoji) {
            styled += QStringLiteral("<font face=\"%1\">%2</font>").arg(QString::fromLatin1(kEmojiFontFamily), escaped);
        } else {
            styled += escaped;
        }
    }
    return styled;
}

} // namespace vesk
