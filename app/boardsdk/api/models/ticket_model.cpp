/*
 * Ties the ticket list entry, the message and the detailed ticket to their tables, with QString as
 * the list entry's message type.
 */
#include "boardsdk/api/models/ticket_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(TicketModel, TicketFields<QString>, ticketTable::fields<QString>)
VESK_BOARD_DEFINE_RECORD(TicketMessageModel, TicketMessageFields, ticketTable::messageFields)
VESK_BOARD_DEFINE_RECORD(TicketDetailModel, TicketDetailFields<TicketMessageModel>,
                         ticketTable::detailFields<TicketMessageModel>)
} // namespace vesk::boardsdk
