/*
 * Holds the records for a ticket list entry, a conversation message and a full ticket, with the
 * tables that map them to JSON. The list entry carries a single message, the full ticket a list of
 * message records, and both are templates over that message type. Identifying and status keys are
 * required, the message keys of the two tickets are not. All times pass through one helper that
 * converts between seconds and QDateTime.
 */
#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// A ticket of the ticket list. The panel's list may leave the message out (`Message` is then optional); the SDK
// always has one. `status` 1 is closed, `replyStatus` 1 answered by support.
template <typename Message> struct TicketFields {
    qint64 id = 0;
    qint64 level = 0;
    qint64 replyStatus = 0;
    qint64 status = 0;
    QString subject;
    // The braces give an empty value for either message type; the table doesn't require the key.
    Message message{};
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 userId = 0;
};

// One message of a ticket's conversation.
struct TicketMessageFields {
    qint64 id = 0;
    qint64 ticketId = 0;
    bool isMe = false; // false: written by support
    QString message;
    QDateTime createdAt;
    QDateTime updatedAt;
};

// One ticket with its conversation; `Message` is the panel's or the SDK's message record.
template <typename Message> struct TicketDetailFields {
    qint64 id = 0;
    qint64 level = 0;
    qint64 replyStatus = 0;
    qint64 status = 0;
    QString subject;
    // Not required in the table, so code using it must be ready for an empty list.
    QList<Message> messages;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 userId = 0;
};

namespace ticketTable {
using namespace record;
template <typename T> constexpr auto date(std::string_view key, QDateTime T::*member, std::string_view name)
{
    // Doesn't mark the key required, unlike the invite table's helper of the same name; what an
    // absent time does is left to strict::seconds.
    return field(key, member, name).readWith(strict::seconds).writeWith(written::seconds);
}
template <typename M, typename F = TicketFields<M>>
inline constexpr auto
    fields = describe("TicketFields", field("id", &F::id).required(), field("level", &F::level).required(),
                      field("reply_status", &F::replyStatus, "replyStatus").required(),
                      field("status", &F::status).required(), field("subject", &F::subject).required(),
                      field("message", &F::message), date("created_at", &F::createdAt, "createdAt"),
                      date("updated_at", &F::updatedAt, "updatedAt"),
                      field("user_id", &F::userId, "userId").required());

using MF = TicketMessageFields;
// The is_me flag has no reader of its own, unlike the plan's show flag, so it relies on the
// default bool conversion.
inline constexpr auto messageFields = describe(
    "TicketMessageFields", field("id", &MF::id).required(), field("ticket_id", &MF::ticketId, "ticketId").required(),
    field("is_me", &MF::isMe, "isMe").required(), field("message", &MF::message).required(),
    date("created_at", &MF::createdAt, "createdAt"), date("updated_at", &MF::updatedAt, "updatedAt"));

// Repeats the list entry's keys because the two structs are unrelated types with member pointers
// of their own; a change to a shared key belongs in both tables.
template <typename M, typename F = TicketDetailFields<M>>
inline constexpr auto
    detailFields = describe("TicketDetailFields", field("id", &F::id).required(), field("level", &F::level).required(),
                            field("reply_status", &F::replyStatus, "replyStatus").required(),
                            field("status", &F::status).required(), field("subject", &F::subject).required(),
                            field("messages", &F::messages), date("created_at", &F::createdAt, "createdAt"),
                            date("updated_at", &F::updatedAt, "updatedAt"),
                            field("user_id", &F::userId, "userId").required());
} // namespace ticketTable

struct TicketModel : TicketFields<QString> {
    VESK_BOARD_VALUE(TicketModel)
    VESK_BOARD_WRITER
};

struct TicketMessageModel : TicketMessageFields {
    VESK_BOARD_VALUE(TicketMessageModel)
    VESK_BOARD_WRITER
};

struct TicketDetailModel : TicketDetailFields<TicketMessageModel> {
    VESK_BOARD_VALUE(TicketDetailModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
