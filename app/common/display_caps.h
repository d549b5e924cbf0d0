#pragma once

#include <QList>
#include <QString>

namespace vesk::display {

// How much of what the panel sends one page shows. A real panel sends a few dozen plans, notices, sessions,
// articles, orders, tickets or invitation records, and bodies of a few thousand characters; a hostile or broken one
// can send a hundred thousand rows or a megabyte on one line, which a page would take minutes and gigabytes to lay
// out. The caps sit far above the first and far below the second.
inline constexpr qsizetype kMaxRows = 500;
// One body shown whole: a notice, a plan description, a ticket message.
inline constexpr qsizetype kMaxBodyChars = 20'000;
// A help article, which may carry its own markup and styles.
inline constexpr qsizetype kMaxArticleChars = 200'000;
// A one-line field: a title, a name, a subject.
inline constexpr qsizetype kMaxLineChars = 500;

// Put where a body was cut: whoever reads it sees that the rest was left out.
inline constexpr QStringView kCutMarker = u"\n[…]";

// The text, or its first `limit` characters (never half a surrogate pair) followed by kCutMarker.
QString capBody(const QString &text, qsizetype limit = kMaxBodyChars);
// The text, or its first kMaxLineChars characters followed by "…".
QString capLine(const QString &text);

// Keeps the first kMaxRows rows; whether any were dropped.
template <typename T> bool capRows(QList<T> &rows)
{
    if (rows.size() <= kMaxRows) {
        return false;
    }
    rows.resize(kMaxRows);
    return true;
}

} // namespace vesk::display
