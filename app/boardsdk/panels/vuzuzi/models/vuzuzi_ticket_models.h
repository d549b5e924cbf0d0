#pragma once

#include "boardsdk/api/models/ticket_model.h"

namespace vesk::boardsdk {

// One ticket of the panel's ticket list, without its conversation.
struct Ticket : TicketFields<std::optional<QString>> {
    VESK_BOARD_VALUE(Ticket)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(Ticket)
};

struct TicketMessage : TicketMessageFields {
    VESK_BOARD_VALUE(TicketMessage)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(TicketMessage)
};

// One ticket with its conversation; read from an object that normalizeTicketDetailJson has prepared.
struct TicketDetail : TicketDetailFields<TicketMessage> {
    VESK_BOARD_VALUE(TicketDetail)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(TicketDetail)
};

// The two panel kinds put a ticket's conversation under "messages" or "message": returns a copy with it under
// "messages" (an empty list when it is not a list) and without "message".
Json normalizeTicketDetailJson(const Json &object);

} // namespace vesk::boardsdk
