#pragma once

#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_ticket_models.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::boardsdk {

// The ticket requests; the two panel kinds differ only in body details, reply forms and failure prefixes.
class PanelTicketApi : protected PanelApiBase {
public:
    // Without data in the reply: none (VUzuzi only; V2Board gives an empty list).
    Task<std::optional<QList<Ticket>>> fetchTickets();
    // The created ticket when the panel returns one (VUzuzi).
    Task<std::optional<Ticket>> createTicket(QString subject, QString message, qint64 level);
    Task<void> replyTicket(qint64 id, QString message);
    Task<void> closeTicket(qint64 id);
    Task<std::optional<TicketDetail>> getTicketDetail(qint64 id);

protected:
    PanelTicketApi(std::shared_ptr<HttpService> http, bool v2board) : PanelApiBase(std::move(http), v2board) {}
};

class V2BoardTicketApi : public PanelTicketApi {
public:
    explicit V2BoardTicketApi(std::shared_ptr<HttpService> http) : PanelTicketApi(std::move(http), true) {}
};

class VUzuziTicketApi : public PanelTicketApi {
public:
    explicit VUzuziTicketApi(std::shared_ptr<HttpService> http) : PanelTicketApi(std::move(http), false) {}
};

} // namespace vesk::boardsdk
