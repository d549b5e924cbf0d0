/*
 * Serves tickets through one base class that holds the forwarding and mapping; the two derived
 * classes differ only in the PanelTicketApi they construct.
 */
#pragma once

#include "boardsdk/api/interfaces/ticket_api.h"
#include "boardsdk/panels/shared/panel_ticket_api.h"

#include <memory>

namespace vesk::boardsdk {

// Maps the panel's ticket records onto the SDK's, for either panel kind.
class PanelTicketAdapter : public TicketApi {
public:
    Task<QList<TicketModel>> getTickets() override;
    Task<TicketDetailModel> getTicket(qint64 id) override;
    Task<bool> createTicket(QString subject, QString message, qint64 level) override;
    Task<bool> replyTicket(qint64 id, QString message) override;
    Task<bool> closeTicket(qint64 id) override;

protected:
    // Protected, so adapters are made through a derived class that picks the API. It must not be
    // null, as the methods call straight through it.
    explicit PanelTicketAdapter(std::unique_ptr<PanelTicketApi> api) : api(std::move(api)) {}

private:
    // Owned here, and the coroutines hold only a bare this: keep the adapter alive until its tasks
    // finish.
    std::unique_ptr<PanelTicketApi> api;
};

class V2BoardTicketAdapter : public PanelTicketAdapter {
public:
    explicit V2BoardTicketAdapter(std::shared_ptr<HttpService> http)
        : PanelTicketAdapter(std::make_unique<V2BoardTicketApi>(std::move(http)))
    {
    }
};

class VUzuziTicketAdapter : public PanelTicketAdapter {
public:
    explicit VUzuziTicketAdapter(std::shared_ptr<HttpService> http)
        : PanelTicketAdapter(std::make_unique<VUzuziTicketApi>(std::move(http)))
    {
    }
};

} // namespace vesk::boardsdk
