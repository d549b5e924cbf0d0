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

} // namespace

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
