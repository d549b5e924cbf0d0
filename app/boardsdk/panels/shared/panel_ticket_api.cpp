/*
 * Lists, opens, answers, closes and shows support tickets over the shared HTTP service. Each
 * method sends one request, checks the reply as its panel kind needs and reads the data into
 * ticket records where it returns any. The v2board flag, fixed at construction, picks body form,
 * reply handling and message prefix. Everything that can throw stays inside the try, so a caller
 * sees failures only as the exception rethrowWrapped raises.
 */
#include "boardsdk/panels/shared/panel_ticket_api.h"

#include "boardsdk/core/api_response.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/panels/shared/panel_call.h"

namespace vesk::boardsdk {

Task<std::optional<QList<Ticket>>> PanelTicketApi::fetchTickets()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/ticket/fetch"));
        // Called only for the failure it may raise; the flag it returns is not used, and the
        // result rests on data.
        if (!v2board)
            detail::readEnvelopeSuccess(reply);
        const Json &data = envelopeData(reply);
        // Only null counts as missing, so a VUzuzi caller can tell none from a list that is there
        // but empty.
        if (data.is_null())
            co_return v2board ? std::optional<QList<Ticket>>(QList<Ticket>()) : std::nullopt;
        co_return readRecordList<Ticket>(data);
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取工单列表失败: ", "获取工单列表时发生错误: "));
    }
}

Task<std::optional<Ticket>> PanelTicketApi::createTicket(QString subject, QString message, qint64 level)
{
    try {
        // The two panels expect their own key order.
        const Json body = v2board ? Json{{"subject", subject}, {"level", level}, {"message", message}}
                                  : Json{{"subject", subject}, {"message", message}, {"level", level}};
        const Json reply = co_await http->postRequest(QStringLiteral("/user/ticket/save"), body);
        // V2Board's reply is not looked into: a post that did not throw is the only sign of
        // success, so none here does not mean failure.
        if (v2board)
            co_return std::nullopt;
        detail::readEnvelopeSuccess(reply);
        const Json &data = envelopeData(reply);
        // Data of another kind, such as true, gives none instead of an error.
        co_return data.is_object() ? std::optional<Ticket>(readRecord<Ticket>(data)) : std::nullopt;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 创建工单失败: ", "创建工单时发生错误: "));
    }
}

Task<void> PanelTicketApi::replyTicket(qint64 id, QString message)
{
    try {
        // Built apart: g++ 12 fails on a braced list inside a co_await expression.
        const Json body = {{"id", id}, {"message", message}};
        const Json reply = co_await http->postRequest(QStringLiteral("/user/ticket/reply"), body);
        detail::readEnvelopeSuccess(reply);
    } catch (...) {
        rethrowWrapped(prefix("V2Board 回复工单失败: ", "回复工单失败: "));
    }
}

Task<void> PanelTicketApi::closeTicket(qint64 id)
{
    try {
        // VUzuzi wants the id as text.
        const Json body = v2board ? Json{{"id", id}} : Json{{"id", QString::number(id)}};
        const Json reply = co_await http->postRequest(QStringLiteral("/user/ticket/close"), body);
        detail::readEnvelopeSuccess(reply);
    } catch (...) {
        rethrowWrapped(prefix("V2Board 关闭工单失败: ", "关闭工单时发生错误: "));
    }
}

Task<std::optional<TicketDetail>> PanelTicketApi::getTicketDetail(qint64 id)
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/ticket/fetch?id=%1").arg(id));
        // Both panel kinds share this reader. The shape check comes first, so
        // normalizeTicketDetailJson is handed nothing but objects.
        const auto read = [](const Json &data) {
            if (!data.is_object())
                throw json::ReadError(QStringLiteral("data"), QStringLiteral("expected object"));
            return readRecord<TicketDetail>(normalizeTicketDetailJson(data));
        };
        if (v2board)
            co_return extractMapData(reply, read, QStringLiteral("V2Board 工单详情"));
        detail::readEnvelopeSuccess(reply);
        const Json &data = envelopeData(reply);
        // Null must be caught before read, which would throw on it; other data that is not an
        // object does fail there.
        co_return data.is_null() ? std::nullopt : std::optional<TicketDetail>(read(data));
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取工单详情失败: ", "获取工单详情时发生错误: "));
    }
}

} // namespace vesk::boardsdk
