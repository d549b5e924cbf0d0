#pragma once

#include "boardsdk/api/models/ticket_model.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

namespace vesk::boardsdk {

// The user's support tickets, whichever panel kind answers. The changing operations complete with true or fail;
// they never complete with false.
class TicketApi {
public:
    virtual ~TicketApi() = default;
    virtual Task<QList<TicketModel>> getTickets() = 0;
    virtual Task<TicketDetailModel> getTicket(qint64 id) = 0;
    // `level`: 0 low, 1 medium, 2 high.
    virtual Task<bool> createTicket(QString subject, QString message, qint64 level) = 0;
    virtual Task<bool> replyTicket(qint64 id, QString message) = 0;
    virtual Task<bool> closeTicket(qint64 id) = 0;
};

} // namespace vesk::boardsdk
