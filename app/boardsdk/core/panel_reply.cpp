#include "boardsdk/core/panel_reply.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"

#include <QChar>

namespace vesk::boardsdk {

namespace detail {

QString jsonText(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

std::optional<Json> parseBody(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) {
        return std::nullopt;
    }
    // The runtime's reader refuses documents nested too deeply to be read safely, like any other malformed body.
    auto parsed = json::parse(QByteArrayView(trimmed));
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

} // namespace detail

bool HttpService::isPanelBusinessJson(const Json &body)
{
    if (body.is_object()) {
        const auto it = body.find("message");
        return it != body.end() && it->is_string();
    }
    if (body.is_string()) {
        return isPanelBusinessJson(QByteArray::fromStdString(body.get<std::string>()));
    }
    return false;
}

bool HttpService::isPanelBusinessJson(const QByteArray &bodyText)
{
    qsizetype start = 0;
    while (start < bodyText.size() && QChar::isSpace(static_cast<uchar>(bodyText.at(start)))) {
        ++start;
    }
    if (start == bodyText.size() || bodyText.at(start) != '{') {
        return false;
    }
    const auto parsed = json::parse(QByteArrayView(bodyText).sliced(start));
    return parsed && isPanelBusinessJson(*parsed);
}

Json HttpService::normalizeResponse(const QByteArray &bodyText)
{
    const auto parsed = detail::parseBody(bodyText);
    const Json body = parsed ? *parsed : Json(bodyText.toStdString());
    const auto field = [&body](const char *key) {
        const auto it = body.find(key);
        return it == body.end() ? Json() : *it;
    };
    if (body.is_object()) {
        if (body.contains("status")) {
            Json envelope = Json::object();
            envelope["success"] = body["status"].is_string() && body["status"].get<std::string>() == "success";
            envelope["status"] = field("status");
            envelope["message"] = field("message");
            envelope["data"] = field("data");
            envelope["total"] = field("total");
            return envelope;
        }
        if (body.contains("success")) {
            return body;
        }
        if (body.contains("data")) {
            Json envelope = body;
            envelope["success"] = true;
            return envelope;
        }
        if (body.contains("message")) {
            Json envelope = Json::object();
            envelope["success"] = false;
            envelope["message"] = field("message");
            return envelope;
        }
    }
    Json envelope = Json::object();
    envelope["success"] = true;
    envelope["data"] = body;
    return envelope;
}

namespace {
QString dataFailure(const Json &envelope, const QString &label, const QString &lastReason)
{
    const auto data = envelope.find("data");
    QString reason;
    if (data != envelope.end() && data->is_string() && !data->get<std::string>().empty()) {
        reason = detail::jsonText(*data);
    } else if (const auto message = envelope.find("message"); message != envelope.end() && !message->is_null()) {
        reason = detail::jsonText(*message);
    } else {
        reason = lastReason;
    }
    return label + QStringLiteral("失败：") + reason;
}
} // namespace

Json requireDataMap(const Json &envelope, const QString &label)
{
    const auto data = envelope.find("data");
    if (data != envelope.end() && data->is_object()) {
        return *data;
    }
    throw ApiException(dataFailure(envelope, label, QStringLiteral("响应数据为空")));
}

std::optional<Json> requireDataMapNullable(const Json &envelope, const QString &label)
{
    const auto data = envelope.find("data");
    if (data == envelope.end() || data->is_null()) {
        return std::nullopt;
    }
    if (data->is_object()) {
        return *data;
    }
    throw ApiException(dataFailure(envelope, label, QStringLiteral("响应数据格式异常")));
}

} // namespace vesk::boardsdk
