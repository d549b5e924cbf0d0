/*
 * Ties the three ticket records to the shared ticket tables and evens out the two conversation
 * layouts before a TicketDetail is read.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_ticket_models.h"

namespace vesk::boardsdk {

VESK_BOARD_DEFINE_READ_RECORD(Ticket, TicketFields<std::optional<QString>>, ticketTable::fields<std::optional<QString>>)
VESK_BOARD_DEFINE_READ_RECORD(TicketMessage, TicketMessageFields, ticketTable::messageFields)
VESK_BOARD_DEFINE_READ_RECORD(TicketDetail, TicketDetailFields<TicketMessage>, ticketTable::detailFields<TicketMessage>)

Json normalizeTicketDetailJson(const Json &object)
{
    Json out = object.is_object() ? object : Json::object();
    const auto taken = [&](const char *key) -> Json {
        const auto it = out.find(key);
        return it == out.end() ? Json(nullptr) : *it;
    };
    Json messages = taken("messages");
    // Only an absent or null "messages" lets "message" take over; one of another wrong kind ends
    // as an empty list.
    if (messages.is_null())
        messages = taken("message");
    out["messages"] = messages.is_array() ? messages : Json::array();
    out.erase("message");
    return out;
}

} // namespace vesk::boardsdk
