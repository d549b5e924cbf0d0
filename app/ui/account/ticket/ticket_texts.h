#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <exception>

namespace vesk::account {

// A badge of the ticket screens: its text and its colour's name ("teal", "orange", "red", "green", "grey").
struct TicketBadge {
    QString label;
    QString tone;
    bool operator==(const TicketBadge &) const = default;
};

// 0 low, 1 medium, 2 high; any other level is "Normal".
TicketBadge ticketPriorityBadge(qint64 level);
// Closed first, then answered by staff, else awaiting a reply.
TicketBadge ticketStateBadge(qint64 status, qint64 replyStatus);

// The card's age of a ticket: "Just now" (also for a time ahead of now), minutes, hours, days below 30, else
// the date "2026-03-05".
QString ticketRelativeTime(const QDateTime &now, const QDateTime &at);
// "2026-03-05".
QString ticketDate(const QDateTime &at);
// A message's time: "09:07" within a day of now in either direction, else "3/5 09:07".
QString ticketMessageTime(const QDateTime &now, const QDateTime &at);

// "![image](URL)".
QString ticketImageLine(const QString &url);
// The text a new ticket sends: the description, then each uploaded image on a line of its own.
QString composeTicketMessage(const QString &description, const QStringList &imageUrls);
// The reply text after an uploaded image: the text, a line feed when it has any, and the image line.
QString appendTicketImage(const QString &text, const QString &url);

// A message as the bubble shows it: plain text unless it holds "![", else Markdown cut into text and image parts
// (maps of kind "text" or "image" and value) in order; a Markdown text part also carries "rich", its Markdown as
// cleaned HTML that loads nothing.
bool ticketMessageIsMarkdown(const QString &message);
QVariantList ticketMessageParts(const QString &message);

// A failed action as the user reads it: the key's text, ": " and the humanised error, scrubbed for display. A
// panel's refusal reads as the panel's own message, without the status code its text form carries.
QString ticketFailureText(const QString &prefix, const std::exception_ptr &error);

} // namespace vesk::account
