/*
 * Turns a notice's raw title, body and time into what the dialog can draw. A body is classed as
 * HTML or Markdown, cleaned by the matching sanitiser and only then wrapped with the policy and a
 * style sheet made from the theme colours. Titles take a separate path: the Markdown parser's
 * events are written out directly as a few inline tags and escaped text. Times are read by the
 * type of the value and fall back to the value's own text when they make no sense. No state is
 * kept between calls.
 */
#include "account/features/notice/notice_content.h"

#include "account/features/docs/utils/html_sanitizer.h"
#include "common/app_localizations.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <md4c.h>

#include <cstdlib>

namespace vesk::account {

namespace {

// The largest distance from the epoch a date-time can hold (100,000,000 days).
constexpr qint64 kNoticeMaxEpochMs = 8'640'000'000'000'000;

QString noticeLocalText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Values up to and including 10^12, negative ones too, are seconds: 1,700,000,000 becomes
// 1,700,000,000,000 ms. What lies outside the date range is returned as its digits.
QString noticeEpochText(qint64 value)
{
    // Ten-digit seconds and thirteen-digit milliseconds both occur in panel data.
    const bool millis = value > 1'000'000'000'000;
    // Tested before the multiplication by 1000, which could otherwise overflow. Positive values
    // this large already count as milliseconds, so in practice this stops dates far before the
    // epoch.
    if (!millis && std::llabs(value) > kNoticeMaxEpochMs / 1000) {
        return QString::number(value);
    }
    const qint64 ms = millis ? value : value * 1000;
    if (std::llabs(ms) > kNoticeMaxEpochMs) {
        return QString::number(value);
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return time.isValid() ? noticeLocalText(time) : QString::number(value);
}

// A text with "Z" or an offset is converted to local time; one without is taken as local already.
// On failure the caller gets the original text back, untrimmed.
QString noticeIsoText(const QString &text)
{
    QString iso = text.trimmed();
    // ISO 8601 also allows a blank between date and time.
    static const QRegularExpression blankSeparator(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}) (\d))"));
    // "2024-05-01 08:30" becomes "2024-05-01T08:30". The pattern wants a digit after the blank, so
    // a date followed by words is left alone.
    iso.replace(blankSeparator, QStringLiteral("\\1T\\2"));
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(iso, Qt::ISODate);
    }
    return time.isValid() ? noticeLocalText(time) : text;
}

// The colours enter as plain "#rrggbb" texts, so nothing from a notice reaches the style element.
QString noticeStyleSheet(const NoticeColours &c, bool markdown)
{
    const QString fg = noticeColourHex(c.foreground);
    const QString primary = noticeColourHex(c.primary);
    const QString codeBg = noticeColourHex(c.codeBackground);
    const QString codeFg = noticeColourHex(c.codeForeground);
    const QString outline = noticeColourHex(c.outline);
    QStringList rules = {
        QStringLiteral("body{font-size:14px;color:%1;line-height:1.6}").arg(fg),
        QStringLiteral("h1{font-size:22px;font-weight:bold;color:%1;line-height:1.3;margin:16px 0 12px 0}").arg(fg),
        QStringLiteral("h2{font-size:16px;font-weight:bold;color:%1;line-height:1.3;margin:14px 0 10px 0}").arg(fg),
        QStringLiteral("h3{font-size:16px;font-weight:bold;color:%1;line-height:1.3;margin:12px 0 8px 0}").arg(fg),
        QStringLiteral("h4{font-size:14px;font-weight:bold;color:%1;line-height:1.3;margin:10px 0 8px 0}").arg(fg),
        QStringLiteral("h5,h6{font-size:14px;font-weight:600;color:%1;line-height:1.3;margin:10px 0 8px 0}").arg(fg),
        QStringLiteral("p{margin:0 0 12px 0;line-height:1.6}"),
        QStringLiteral("a{color:%1;text-decoration:underline}").arg(primary),
        QStringLiteral("code{font-family:monospace;font-size:12px;background-color:%1;color:%2;padding:2px 4px;"
                       "border-radius:4px}")
            .arg(codeBg, codeFg),
        QStringLiteral("pre{font-family:monospace;font-size:12px;background-color:%1;padding:12px;margin:8px 0;"
                       "border:1px solid %2;border-radius:8px;overflow:auto}")
            .arg(codeBg, outline),
        QStringLiteral("blockquote{color:%1;font-style:italic;border-left:4px solid %2;padding-left:12px;"
                       "margin:8px 0}")
            .arg(fg, primary),
        QStringLiteral("ul,ol{margin:8px 0;padding-left:20px}"),
        QStringLiteral("li{margin-bottom:4px}"),
        QStringLiteral("strong,b{font-weight:bold}"),
        QStringLiteral("em,i{font-style:italic}"),
        QStringLiteral("hr{border:none;border-top:1px solid %1;margin:16px 0}").arg(outline),
        QStringLiteral("img{margin:8px 0;max-width:100%;height:auto}"),
    };
    // Tables and strikethrough come from the Markdown reading, so only that one gets rules for
    // them.
    if (markdown) {
        rules << QStringLiteral("del{text-decoration:line-through}")
              << QStringLiteral("table{border-collapse:collapse;margin:8px 0}")
              << QStringLiteral("th,td{border:1px solid %1;padding:8px}").arg(outline)
              << QStringLiteral("th{font-weight:bold}");
    }
    return rules.join(u'\n');
}

// Inserts the body as it is, so callers must pass sanitised markup. The parts are joined with +
// and not filled in with arg, so a "%1" within a body stays as written.
QString noticeDocument(const QString &cleanBody, const NoticeColours &colours, bool markdown)
{
    // The policy comes before the style element because a policy given in a meta element governs
    // only what follows it.
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
           QString::fromLatin1(noticeContentSecurityPolicy) + QStringLiteral("\"><style>") +
           noticeStyleSheet(colours, markdown) + QStringLiteral("</style></head><body>") + cleanBody +
           QStringLiteral("</body></html>");
}

// The title's spans, written by hand from the parser's events: every text is escaped, so nothing of the title
// can become markup of its own.
struct TitleWriter {
    QString out;

    // The parser is a C library, so the callbacks are static and get the writer back through the
    // last pointer. Each returns 0, as any other value would stop the parse.
    static int enterBlock(MD_BLOCKTYPE, void *, void *) { return 0; }
    static int leaveBlock(MD_BLOCKTYPE type, void *, void *self)
    {
        auto &out = static_cast<TitleWriter *>(self)->out;
        // Puts one blank between blocks to keep the title on one line: a heading "A" followed by a
        // paragraph "B" gives "A B ". The document block itself adds none, and the blank at the
        // end is trimmed by noticeTitleLine.
        if (type != MD_BLOCK_DOC && !out.endsWith(u' ') && !out.isEmpty()) {
            out += u' ';
        }
        return 0;
    }
    static const char *tagOf(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_STRONG:
            return "b";
        case MD_SPAN_EM:
            return "i";
        case MD_SPAN_DEL:
            return "s";
        case MD_SPAN_CODE:
            return "code";
        default:
            // Spans without a tag here, such as links and images, lose their markup and target but
            // keep their text. Opening and closing both ask this function, so the tags stay
            // balanced.
            return nullptr;
        }
    }
    static int enterSpan(MD_SPANTYPE type, void *, void *self)
    {
        if (const char *tag = tagOf(type)) {
            static_cast<TitleWriter *>(self)->out += QStringLiteral("<%1>").arg(QLatin1String(tag));
        }
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void *, void *self)
    {
        if (const char *tag = tagOf(type)) {
            static_cast<TitleWriter *>(self)->out += QStringLiteral("</%1>").arg(QLatin1String(tag));
        }
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self)
    {
        auto &out = static_cast<TitleWriter *>(self)->out;
        // Hard and soft line breaks both become a blank, since the title has a single line.
        if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) {
            out += u' ';
        } else if (type == MD_TEXT_NULLCHAR) {
            out += QChar(0xFFFD);
        } else {
            // The parser's text is not null-terminated; its length in bytes has to be passed
            // along.
            const QString piece = QString::fromUtf8(text, static_cast<qsizetype>(size));
            // Entities are shown as written; decoding them could bring back markup.
            out += piece.toHtmlEscaped();
        }
        return 0;
    }
};

} // namespace

NoticeRenderType detectNoticeContentType(const QString &body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty()) {
        return NoticeRenderType::markdown;
    }
    // The tag name must be followed by ">" or white space: "<p>" and "<a href" match, while
    // "<address>" and a lone "</p>" do not. One match anywhere is enough.
    static const QRegularExpression tags(
        QStringLiteral(
            R"(<(p|div|span|h[1-6]|ul|ol|li|br|hr|strong|em|a|img|table|tr|td|th|blockquote|pre|code)[>\s])"),
        QRegularExpression::CaseInsensitiveOption);
    return tags.match(trimmed).hasMatch() ? NoticeRenderType::html : NoticeRenderType::markdown;
}

QString formatNoticeTime(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        return appLocalizations().unknownTime();
    }
    // Only whole-number types are read as epochs; a floating-point value takes the default branch
    // and shows its own text.
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? noticeLocalText(time) : value.toString();
    }
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return noticeEpochText(value.toLongLong());
    case QMetaType::QString:
        return noticeIsoText(value.toString());
    default:
        return value.toString();
    }
}

NoticeColours NoticeColours::forTheme(bool dark, const QColor &primary)
{
    // The values are matched to the struct's fields by position, and all are colours, so
    // reordering the fields would swap colours without a compile error. The primary colour is
    // passed through in both themes.
    if (dark) {
        return {QColor(0xF3F6FC), primary, QColor(0x19233A), QColor(0xC4B5FD), QColor(0x35486E)};
    }
    return {QColor(0x0E1524), primary, QColor(0xF0F4FB), QColor(0x6D28D9), QColor(0xC9D5E8)};
}

QString noticeColourHex(const QColor &colour)
{
    // Each channel is padded to two digits, so 14 becomes "0e" and not "e"; without that the text
    // would be too short for a colour.
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QChar(u'0'))
        .arg(colour.green(), 2, 16, QChar(u'0'))
        .arg(colour.blue(), 2, 16, QChar(u'0'));
}

QString buildNoticeHtml(const QString &html, const NoticeColours &colours)
{
    // Cleaning comes before wrapping; the other way round, the document's own policy and style
    // elements would go through the sanitiser too.
    return noticeDocument(sanitizeUntrustedHtml(html.trimmed(), HtmlResources::none), colours, false);
}

QString buildNoticeMarkdown(const QString &markdown, const NoticeColours &colours)
{
    return noticeDocument(sanitizeUntrustedMarkdown(markdown.trimmed(), HtmlResources::none), colours, true);
}

QString noticeBodyDocument(const std::optional<QString> &content, const NoticeColours &colours)
{
    // Only an absent body gets the placeholder. An empty one counts as present and gives a
    // document with nothing of its own to show.
    if (!content) {
        return buildNoticeMarkdown(appLocalizations().noContent(), colours);
    }
    return detectNoticeContentType(*content) == NoticeRenderType::html ? buildNoticeHtml(*content, colours)
                                                                       : buildNoticeMarkdown(*content, colours);
}

QString noticeTitleLine(const QString &title)
{
    TitleWriter writer;
    // Zeroing the struct matters: the parser expects 0 as its interface version, and the optional
    // callbacks not set below must be null.
    MD_PARSER parser{};
    // With raw HTML switched off, a tag in the title arrives as ordinary text and is escaped:
    // "**Hi** <u>" gives "<b>Hi</b> &lt;u&gt;".
    parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    parser.enter_block = &TitleWriter::enterBlock;
    parser.leave_block = &TitleWriter::leaveBlock;
    parser.enter_span = &TitleWriter::enterSpan;
    parser.leave_span = &TitleWriter::leaveSpan;
    parser.text = &TitleWriter::text;
    // Named so that the bytes stay alive while the parser runs; its callbacks are handed pointers
    // to text during the call.
    const QByteArray input = title.toUtf8();
    md_parse(input.constData(), static_cast<MD_SIZE>(input.size()), &parser, &writer);
    return writer.out.trimmed();
}

} // namespace vesk::account
