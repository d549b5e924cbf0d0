/*
 * Turns ticket data into what the ticket screens display: badges, dates and ages, failure
 * messages, and message text split for drawing. Uploaded pictures travel inside the message as
 * Markdown image lines; the composing functions write them and ticketMessageParts reads them back
 * as separate image parts. The time functions take the current moment as an argument instead of
 * reading a clock, so the caller decides what "now" means.
 */
#include "ui/account/ticket/ticket_texts.h"

#include "account/features/auth/utils/board_error_text.h"
#include "account/features/docs/utils/html_sanitizer.h"
#include "common/app_localizations.h"
#include "common/error_humanizer.h"
#include "log/log_sanitizer.h"

#include <QRegularExpression>
#include <QVariantMap>

namespace vesk::account {

TicketBadge ticketPriorityBadge(qint64 level)
{
    const AppLocalizations &l10n = appLocalizations();
    switch (level) {
    case 0:
        return {l10n.priorityLow(), QStringLiteral("teal")};
    case 1:
        return {l10n.priorityMedium(), QStringLiteral("orange")};
    case 2:
        return {l10n.priorityHigh(), QStringLiteral("red")};
    default:
        return {l10n.priorityNormal(), QStringLiteral("grey")};
    }
}

TicketBadge ticketStateBadge(qint64 status, qint64 replyStatus)
{
    const AppLocalizations &l10n = appLocalizations();
    // A closed ticket shows as closed even when replyStatus is 1.
    if (status == 1) {
        return {l10n.ticketClosed(), QStringLiteral("grey")};
    }
    if (replyStatus == 1) {
        return {l10n.ticketReplied(), QStringLiteral("green")};
    }
    return {l10n.awaitingReply(), QStringLiteral("orange")};
}

QString ticketDate(const QDateTime &at)
{
    const QDate date = at.date();
    // Month and day are padded to two digits in base 10; the year is written as it is.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString ticketRelativeTime(const QDateTime &now, const QDateTime &at)
{
    const AppLocalizations &l10n = appLocalizations();
    // Truncated toward zero, so a time ahead of now (a skewed clock) reads as just now.
    const qint64 seconds = at.secsTo(now);
    // Each unit is cut down separately from the seconds: 7,260 seconds give 121 minutes, 2 hours
    // and 0 days, so the tests below, going from small units to large, answer with 2 hours.
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    if (minutes < 1) {
        return l10n.justNow();
    }
    if (hours < 1) {
        return l10n.minutesAgo(minutes);
    }
    if (days < 1) {
        return l10n.hoursAgo(hours);
    }
    if (days < 30) {
        return l10n.daysAgo(days);
    }
    return ticketDate(at);
}

QString ticketMessageTime(const QDateTime &now, const QDateTime &at)
{
    const QString clock = QStringLiteral("%1:%2")
                              .arg(at.time().hour(), 2, 10, QLatin1Char('0'))
                              .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
    // Counts elapsed spans of 86,400 seconds, not calendar dates: a message from 23:50 read at
    // 00:10 the next day is 1,200 seconds old, the division gives 0, and only the clock time is
    // shown.
    if (at.secsTo(now) / 86400 != 0) {
        return QStringLiteral("%1/%2 ").arg(at.date().month()).arg(at.date().day()) + clock;
    }
    return clock;
}

QString ticketImageLine(const QString &url)
{
    return QStringLiteral("![image](") + url + u')';
}

QString composeTicketMessage(const QString &description, const QStringList &imageUrls)
{
    if (imageUrls.isEmpty()) {
        return description;
    }
    QStringList lines;
    for (const QString &url : imageUrls) {
        lines.append(ticketImageLine(url));
    }
    const QString images = lines.join(u'\n');
    return description.isEmpty() ? images : description + u'\n' + images;
}

QString appendTicketImage(const QString &text, const QString &url)
{
    return text + (text.isEmpty() ? QString() : QStringLiteral("\n")) + ticketImageLine(url);
}

bool ticketMessageIsMarkdown(const QString &message)
{
    return message.contains(QLatin1String("!["));
}

QVariantList ticketMessageParts(const QString &message)
{
    const auto part = [](const char *kind, const QString &value) {
        return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("value"), value}};
    };
    QVariantList parts;
    if (!ticketMessageIsMarkdown(message)) {
        parts.append(part("text", message));
        return parts;
    }
    // The text between pictures is drawn as rich text, which would read any image it names, local files
    // included: it is cleaned down to what loads nothing, and web pictures are the image parts.
    const auto textPart = [&part](const QString &text) {
        QVariantMap map = part("text", text);
        map.insert(QStringLiteral("rich"), sanitizeUntrustedMarkdown(text, HtmlResources::none));
        return map;
    };
    // An image's target ends at the first blank or ")"; an optional title after a blank is dropped.
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]\n]*\]\(\s*([^\s)]+)(?:\s+"[^"\n]*")?\s*\))"));
    // End of the last picture that became a part; the text before the next one starts here.
    qsizetype from = 0;
    auto it = image.globalMatch(message);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString target = match.captured(1);
        // Only web pictures are fetched; a picture of another scheme is left to the text, which never loads it.
        if (!target.startsWith(QLatin1String("https://")) && !target.startsWith(QLatin1String("http://"))) {
            // The position in from stays where it is, so the skipped picture's Markdown falls into
            // the next text part and goes through the sanitizer there.
            continue;
        }
        // With "Hi ", a picture of 21 characters and " bye", the match runs from 3 to 24: the text
        // before it trims to "Hi", the picture follows, and the rest from 24 gives "bye". Blank
        // text between two pictures adds no part.
        const QString before = message.mid(from, match.capturedStart() - from).trimmed();
        if (!before.isEmpty()) {
            parts.append(textPart(before));
        }
        parts.append(part("image", target));
        from = match.capturedEnd();
    }
    // When no web picture was found, from is still 0 and the whole message becomes one text part.
    const QString rest = message.mid(from).trimmed();
    if (!rest.isEmpty()) {
        parts.append(textPart(rest));
    }
    return parts;
}

QString ticketFailureText(const QString &prefix, const std::exception_ptr &error)
{
    // The panel's own wording wins when there is any; a missing or blank one falls back to
    // humanising the exception itself. Scrubbing comes last so that it covers both sources.
    const std::optional<QString> panelSays = boardPanelMessage(error);
    const QString reason =
        panelSays && !panelSays->trimmed().isEmpty() ? humanizeError(*panelSays) : humanizeError(error);
    return prefix + QStringLiteral(": ") + scrubForUser(reason);
}

} // namespace vesk::account
