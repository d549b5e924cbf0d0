/*
 * Turns raw reply bodies into three things: parsed JSON, the text shown for a failure, and an
 * envelope with a `success` flag. Both readFailure and normalizeResponse start from parseBody,
 * which leaves a body it cannot use as plain text. Callers take the envelope from
 * normalizeResponse to requireDataMap or requireDataMapNullable, which hand out `data` or throw
 * ApiException with a labelled reason. No state is kept between calls.
 */
#include "boardsdk/core/panel_reply.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/response_guard.h"

#include <QChar>

namespace vesk::boardsdk {

namespace detail {

namespace {

QString bodyKindName(const std::optional<Json> &parsed, const QByteArray &body)
{
    if (!parsed) {
        return body.isEmpty() ? QStringLiteral("empty") : QStringLiteral("String");
    }
    return parsed->is_object()  ? QStringLiteral("Map")
           : parsed->is_array() ? QStringLiteral("List")
                                : QStringLiteral("other");
}

} // namespace

QString jsonText(const Json &value)
{
    // dump() would put quotes around a string. Null would come out as "null", so callers test for
    // null first.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

std::optional<Json> parseBody(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    // Bare scalars such as `123` or `"text"` are valid JSON but stay text here; only objects and
    // arrays count.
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

FailureReading readFailure(const QByteArray &body, int status)
{
    FailureReading out;
    // The status test comes first, so the body gets this extra parse only for a 429.
    out.panelAnswer = status == 429 && HttpService::isPanelBusinessJson(body);
    const QString fallbackText = QStringLiteral("请求失败 (状态码: ") + QString::number(status) + QStringLiteral(")");
    const auto parsed = parseBody(body);
    out.bodyKind = bodyKindName(parsed, body);
    QString &message = out.message;
    message = fallbackText;
    // Null and "" count as absent, so {"message":"","error":"x"} goes on to `error` and shows "x".
    const auto present = [](const Json &map, const char *key) {
        const auto it = map.find(key);
        return it != map.end() && !it->is_null() && !jsonText(*it).isEmpty();
    };
    // An array body matches neither branch and keeps the fallback text with the status code.
    if (parsed && parsed->is_object()) {
        if (present(*parsed, "message")) {
            message = jsonText((*parsed)["message"]);
        } else if (present(*parsed, "error")) {
            const Json &error = (*parsed)["error"];
            // A number, boolean or array says little to a user: {"error":true} shows the fallback,
            // while an object is shown as JSON text.
            message = error.is_string() || error.is_object() ? jsonText(error) : fallbackText;
        } else if (parsed->contains("data") && (*parsed)["data"].is_string()) {
            message = jsonText((*parsed)["data"]);
        }
    } else if (!parsed && !body.isEmpty()) {
        const QString text = QString::fromUtf8(body);
        // Malformed JSON also lands here. Up to 200 characters are shown as received; longer texts
        // and HTML pages give way to a general message.
        if (looksLikeHtml(text) || text.size() > 200) {
            message = status >= 500 && status <= 599
                          ? QStringLiteral("服务器繁忙或暂时不可用,请稍后重试;若持续出现,请联系客服")
                          : QStringLiteral("服务器返回异常(可能被 CDN 拦截或网络中间设备干扰),请稍后重试或联系客服");
        } else {
            message = text;
        }
    }
    return out;
}

} // namespace detail

bool HttpService::isPanelBusinessJson(const Json &body)
{
    // A JSON string is parsed once more as text, so a body that was kept as text gets the same
    // verdict. The recursion ends there, because the byte overload passes on only objects.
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
    // Pages, arrays and plain text are turned down on their first character, without a parse.
    if (start == bodyText.size() || bodyText.at(start) != '{') {
        return false;
    }
    const auto parsed = json::parse(QByteArrayView(bodyText).sliced(start));
    return parsed && isPanelBusinessJson(*parsed);
}

Json HttpService::normalizeResponse(const QByteArray &bodyText)
{
    const auto parsed = detail::parseBody(bodyText);
    // A body that is not JSON becomes a JSON string and ends up as `data` in the last envelope
    // below.
    const Json body = parsed ? *parsed : Json(bodyText.toStdString());
    // A missing key reads as null, so the `status` envelope has the same keys whatever the panel
    // left out.
    const auto field = [&body](const char *key) {
        const auto it = body.find(key);
        return it == body.end() ? Json() : *it;
    };
    if (body.is_object()) {
        // The order of these tests decides the result. `status` wins over `success`, and only the
        // string "success" counts: {"status":1} gives success = false.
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
        // Tested before `message`, so {"data":[],"message":"ok"} is a success and keeps its other
        // keys.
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
    // Arrays, plain text and objects with none of the keys above are wrapped whole as a success.
    Json envelope = Json::object();
    envelope["success"] = true;
    envelope["data"] = body;
    return envelope;
}

namespace {
QString dataFailure(const Json &envelope, const QString &label, const QString &lastReason)
{
    // A non-empty string in `data` is taken as the reason before `message`; `lastReason` serves
    // when neither gives one.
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
    // Missing and null are alike here, since normalizeResponse writes null for a `data` the panel
    // omitted. Any other non-object throws.
    if (data == envelope.end() || data->is_null()) {
        return std::nullopt;
    }
    if (data->is_object()) {
        return *data;
    }
    throw ApiException(dataFailure(envelope, label, QStringLiteral("响应数据格式异常")));
}

} // namespace vesk::boardsdk
