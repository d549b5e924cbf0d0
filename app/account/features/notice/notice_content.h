#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

namespace vesk::account {

// How a notice body is drawn: the panel sends either Markdown or HTML in the same field.
enum class NoticeRenderType { markdown, html };

// HTML only when one of the common block or inline tags opens somewhere in the body (any letter case); a bare
// `<b>` or `<br/>` alone keeps the Markdown reading, so plain text with an odd angle bracket is not turned into
// markup.
NoticeRenderType detectNoticeContentType(const QString &body);

// "yyyy-MM-dd HH:mm" in local time. Accepts a date-time, seconds or milliseconds since the epoch (more than
// 10^12 counts as milliseconds) or an ISO 8601 text; an invalid variant gives "Unknown time", anything that does
// not read as a time its own text.
QString formatNoticeTime(const QVariant &value);

// The colours a notice body is drawn in; the dialog takes them from the active theme.
struct NoticeColours {
    QColor foreground;
    QColor primary;
    QColor codeBackground;
    QColor codeForeground;
    QColor outline;

    static NoticeColours forTheme(bool dark, const QColor &primary);
};

// "#rrggbb" in lower case; the alpha is dropped.
QString noticeColourHex(const QColor &colour);

// The Content-Security-Policy every notice document carries: no script, no plugins, no remote content except
// images over https.
inline constexpr const char *noticeContentSecurityPolicy =
    "default-src 'none'; img-src https: data:; style-src 'unsafe-inline'";

// A complete document for the rich-text renderer: the body cleaned by the untrusted-HTML sanitiser down to what
// loads nothing (that renderer reads any image or style URL it meets, local files included, and keeps no policy),
// one style element with the element rules of notice bodies, and the policy above.
QString buildNoticeHtml(const QString &html, const NoticeColours &colours);
// GitHub-flavoured Markdown (tables, strikethrough, task lists, autolinks) turned into HTML, cleaned the same way
// (raw HTML inside the Markdown included) and styled for notice bodies.
QString buildNoticeMarkdown(const QString &markdown, const NoticeColours &colours);
// The body as the dialog shows it: "No content" when absent, else HTML or Markdown as detected.
QString noticeBodyDocument(const std::optional<QString> &content, const NoticeColours &colours);

// A one-line title rendered from Markdown into the small HTML subset a single eliding line can draw (bold,
// italic, struck and code spans); everything else is plain text.
QString noticeTitleLine(const QString &title);

} // namespace vesk::account
