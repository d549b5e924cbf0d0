#include "account/features/docs/utils/article_patterns.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace vesk::account::article {
namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

bool isWordChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'_';
}

// As the patterns' \s: space, tab, line feed, vertical tab, form feed, carriage return.
bool isSpaceChar(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The positions of a text where a closer starts, in order: the first one at or after any position is found in log
// time, so the thousandth unclosed opener costs no more than the first.
class Positions {
public:
    template <typename Test> Positions(qsizetype size, Test test)
    {
        for (qsizetype i = 0; i < size; ++i) {
            if (test(i)) {
                at.push_back(i);
            }
        }
    }
    // The first position at or after `from`, or -1.
    qsizetype firstFrom(qsizetype from) const
    {
        const auto it = std::lower_bound(at.begin(), at.end(), from);
        return it == at.end() ? -1 : *it;
    }

private:
    std::vector<qsizetype> at;
};

QString appendRest(QString out, const QString &text, qsizetype copied)
{
    if (copied == 0) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace

// The position of each end tag is looked up once per name, not once per start tag.
QString setAsideRawHtml(const QString &text, const std::function<QString(QStringView)> &replace)
{
    QString out;
    QHash<QString, qsizetype> nextEnd; // name -> the first "</name>" at or after the last search, or -1
    const qsizetype n = text.size();
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = text.indexOf(u'<', i);
        if (open < 0 || open + 1 >= n) {
            break;
        }
        i = open + 1;
        if (!isAsciiLetter(text[open + 1])) {
            continue;
        }
        qsizetype nameEnd = open + 2;
        while (nameEnd < n && isAsciiAlnum(text[nameEnd])) {
            ++nameEnd;
        }
        // The word boundary after the name: only "_" can continue a word here.
        if (nameEnd < n && text[nameEnd] == u'_') {
            continue;
        }
        const qsizetype close = text.indexOf(u'>', nameEnd);
        if (close < 0) {
            continue;
        }
        const QString name = text.mid(open + 1, nameEnd - open - 1);
        const QString endTag = QStringLiteral("</") + name + u'>';
        qsizetype end = -1;
        const auto known = nextEnd.constFind(name);
        if (known != nextEnd.constEnd() && (*known < 0 || *known > close)) {
            end = *known;
        } else {
            end = text.indexOf(endTag, close + 1);
            nextEnd.insert(name, end);
        }
        const qsizetype matchEnd = end < 0 ? close + 1 : end + endTag.size();
        out += QStringView(text).mid(copied, open - copied);
        out += replace(QStringView(text).mid(open, matchEnd - open));
        copied = matchEnd;
        i = matchEnd;
    }
    return appendRest(std::move(out), text, copied);
}

namespace {

// `prefix[label](target)`: the label runs to the first "]" (it cannot hold one), the target from the "(" right
// after it to the first ")", so no backtracking can find another match from the same opener.
QString replaceBracketed(const QString &text, QStringView prefix, bool labelMayBeEmpty,
                         const std::function<QString(const Bracketed &)> &replace)
{
    if (!text.contains(prefix)) {
        return text;
    }
    const qsizetype n = text.size();
    const Positions labelEnds(n, [&](qsizetype i) { return text[i] == u']'; });
    const Positions targetEnds(n, [&](qsizetype i) { return text[i] == u')'; });
    const QStringView view(text);
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype open = text.indexOf(prefix, i);
        if (open < 0) {
            break;
        }
        i = open + 1;
        const qsizetype labelStart = open + prefix.size();
        const qsizetype labelEnd = labelEnds.firstFrom(labelStart);
        if (labelEnd < 0 || (labelEnd == labelStart && !labelMayBeEmpty) || labelEnd + 1 >= n ||
            text[labelEnd + 1] != u'(') {
            continue;
        }
        const qsizetype targetStart = labelEnd + 2;
        const qsizetype targetEnd = targetEnds.firstFrom(targetStart);
        if (targetEnd <= targetStart) {
            continue;
        }
        out += view.mid(copied, open - copied);
        out += replace({view.mid(labelStart, labelEnd - labelStart), view.mid(targetStart, targetEnd - targetStart)});
        copied = i = targetEnd + 1;
    }
    return appendRest(std::move(out), text, copied);
}

// A case-insensitive match of the lower-case ASCII `word` at `at`, as the patterns read one in any case: an ASCII
// letter in either case, and for "k" also the Kelvin sign, which Unicode folds to it.
bool wordAt(QStringView text, qsizetype at, QLatin1StringView word)
{
    if (text.size() - at < word.size()) {
        return false;
    }
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = text[at + i].unicode();
        const char16_t w = word[i].unicode();
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != w && !(w == u'k' && c == u'\u212A')) {
            return false;
        }
    }
    return true;
}

// Where `background\s*:\s*<kind>-gradient\(` starting at `at` ends, for the first of `kinds` that is there; -1 when
// none is. The whitespace runs are taken whole: neither can end in a colon or a letter.
qsizetype gradientOpenerEnd(QStringView text, qsizetype at, std::initializer_list<QLatin1StringView> kinds)
{
    static constexpr QLatin1StringView background("background");
    static constexpr QLatin1StringView gradient("-gradient(");
    if (!wordAt(text, at, background)) {
        return -1;
    }
    qsizetype i = at + background.size();
    while (i < text.size() && isSpaceChar(text[i])) {
        ++i;
    }
    if (i >= text.size() || text[i] != u':') {
        return -1;
    }
    ++i;
    while (i < text.size() && isSpaceChar(text[i])) {
        ++i;
    }
    for (const QLatin1StringView kind : kinds) {
        if (wordAt(text, i, kind) && wordAt(text, i + kind.size(), gradient)) {
            return i + kind.size() + gradient.size();
        }
    }
    return -1;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// The lazy scan from an opener stops at the first comma that a colour follows, unless a ")" comes first: both are
// looked up, so an opener that is never closed costs no scan to the end.
QString replaceGradientColours(const QString &text, const std::function<QString(QStringView)> &replace)
{
    const qsizetype n = text.size();
    const QStringView view(text);
    // The colour after the comma at `comma`, past any whitespace: "#" and three to eight hexadecimal digits (as many
    // as there are, up to eight), else a run of word characters; an empty view when neither follows.
    const auto colourAfter = [&](qsizetype comma) -> QStringView {
        qsizetype start = comma + 1;
        while (start < n && isSpaceChar(text[start])) {
            ++start;
        }
        qsizetype end = start;
        if (start < n && text[start] == u'#') {
            while (end + 1 < n && end - start < 8 && isHexDigit(text[end + 1])) {
                ++end;
            }
            return end - start >= 3 ? view.mid(start, end + 1 - start) : QStringView();
        }
        while (end < n && isWordChar(text[end])) {
            ++end;
        }
        return view.mid(start, end - start);
    };
    // Only the first character of a colour decides whether one follows, so no word is read twice.
    const auto colourFollows = [&](qsizetype comma) {
        qsizetype at = comma + 1;
        while (at < n && isSpaceChar(text[at])) {
            ++at;
        }
        if (at < n && text[at] == u'#') {
            return at + 3 < n && isHexDigit(text[at + 1]) && isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]);
        }
        return at < n && isWordChar(text[at]);
    };
    const Positions colourCommas(n, [&](qsizetype i) { return text[i] == u',' && colourFollows(i); });
    const Positions closers(n, [&](qsizetype i) { return text[i] == u')'; });
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype open = gradientOpenerEnd(view, i, {QLatin1StringView("linear")});
        if (open < 0) {
            continue;
        }
        const qsizetype comma = colourCommas.firstFrom(open);
        const qsizetype closer = closers.firstFrom(open);
        if (comma < 0 || (closer >= 0 && closer < comma)) {
            continue;
        }
        const QStringView colour = colourAfter(comma);
        const qsizetype end = colour.data() - view.data() + colour.size();
        out += view.mid(copied, i - copied);
        out += replace(colour);
        copied = end;
        i = end - 1;
    }
    return appendRest(std::move(out), text, copied);
}

QString replaceGradients(const QString &text, const std::function<QString(QStringView)> &replace)
{
    const qsizetype n = text.size();
    const QStringView view(text);
    const Positions closers(n, [&](qsizetype i) { return text[i] == u')'; });
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype open = gradientOpenerEnd(
            view, i, {QLatin1StringView("linear"), QLatin1StringView("radial"), QLatin1StringView("conic")});
        if (open < 0) {
            continue;
        }
        // At least one character before the closer.
        const qsizetype closer = closers.firstFrom(open);
        if (closer <= open) {
            continue;
        }
        out += view.mid(copied, i - copied);
        out += replace(view.mid(i, closer + 1 - i));
        copied = closer + 1;
        i = closer;
    }
    return appendRest(std::move(out), text, copied);
}

QString replaceContainers(const QString &text, const std::function<QString(const Container &)> &replace)
{
    static constexpr QStringView mark = u":::";
    if (!text.contains(mark)) {
        return text;
    }
    const qsizetype n = text.size();
    const QStringView view(text);
    const Positions marks(n, [&](qsizetype i) { return view.sliced(i).startsWith(mark); });
    const Positions lineEnds(n, [&](qsizetype i) { return text[i] == u'\n' || text[i] == u'\r'; });
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype open = marks.firstFrom(i);
        if (open < 0) {
            break;
        }
        i = open + 1;
        const qsizetype kindStart = open + mark.size();
        qsizetype kindEnd = kindStart;
        while (kindEnd < n && isWordChar(text[kindEnd])) {
            ++kindEnd;
        }
        if (kindEnd == kindStart) {
            continue;
        }
        // The pattern takes the whitespace after the kind greedily, then the shortest title up to a line feed
        // (a carriage return stops the title), then the shortest content up to the next ":::". Giving the kind
        // back finds nothing new; giving whitespace back lets a line feed inside it end an empty title.
        qsizetype titleStart = kindEnd;
        qsizetype lastFeed = -1;
        while (titleStart < n && isSpaceChar(text[titleStart])) {
            if (text[titleStart] == u'\n') {
                lastFeed = titleStart;
            }
            ++titleStart;
        }
        qsizetype titleEnd = lineEnds.firstFrom(titleStart);
        qsizetype close = titleEnd >= 0 && text[titleEnd] == u'\n' ? marks.firstFrom(titleEnd + 1) : -1;
        if (close < 0 && lastFeed >= 0) {
            titleStart = titleEnd = lastFeed;
            close = marks.firstFrom(lastFeed + 1);
        }
        if (close < 0) {
            continue;
        }
        out += view.mid(copied, open - copied);
        out += replace({view.mid(kindStart, kindEnd - kindStart), view.mid(titleStart, titleEnd - titleStart),
                        view.mid(titleEnd + 1, close - titleEnd - 1)});
        copied = i = close + mark.size();
    }
    return appendRest(std::move(out), text, copied);
}

QString replaceImages(const QString &text, const std::function<QString(const Bracketed &)> &replace)
{
    return replaceBracketed(text, u"![", true, replace);
}

QString replaceLinks(const QString &text, const std::function<QString(const Bracketed &)> &replace)
{
    return replaceBracketed(text, u"[", false, replace);
}

} // namespace vesk::account::article
