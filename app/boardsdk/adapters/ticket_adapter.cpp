/*
 * Forwards ticket calls to the panel API the adapter owns and maps the records that come back onto
 * SDK models.
 */
#include "boardsdk/adapters/ticket_adapter.h"

#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/panels/shared/panel_call.h"

namespace vesk::boardsdk {

Task<QList<TicketModel>> PanelTicketAdapter::getTickets()
{
    const auto tickets = co_await api->fetchTickets();
    // No list from the panel becomes an empty list, so callers cannot tell it from a user without
    // tickets.
    co_return convertValue<QList<TicketModel>>(tickets.value_or(QList<Ticket>()));
}

Task<TicketDetailModel> PanelTicketAdapter::getTicket(qint64 id)
{
    const auto detail = co_await api->getTicketDetail(id);
    // Unlike the list, a missing detail has no neutral model to stand for it, so it fails the
    // task.
    if (!detail)
        throw GeneralError(QStringLiteral("Ticket detail is null"));
    co_return toModel(*detail);
}

Task<bool> PanelTicketAdapter::createTicket(QString subject, QString message, qint64 level)
{
    // The reply's value is not used: true means only that the await did not throw.
    co_await api->createTicket(std::move(subject), std::move(message), level);
    co_return true;
}

Task<bool> PanelTicketAdapter::replyTicket(qint64 id, QString message)
{
    co_await api->replyTicket(id, std::move(message));
    co_return true;
}

Task<bool> PanelTicketAdapter::closeTicket(qint64 id)
{
    co_await api->closeTicket(id);
    co_return true;
}

} // namespace vesk::boardsdk
