#include "boardsdk/core/http_service.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/token_manager.h"

#include <stdexcept>

namespace vesk::boardsdk {

struct HttpService::State {
    Options options;
    QString currentBaseUrl;
};

QString PanelRequest::plainPathWithoutQuery() const
{
    const QString plain = extras.mwPlain.value_or(path);
    const auto q = plain.indexOf(QLatin1Char('?'));
    return q < 0 ? plain : plain.left(q);
}

std::optional<QByteArray> PanelReply::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return std::nullopt;
}

HttpService::HttpService(Options options) : state(std::make_unique<State>())
{
    state->currentBaseUrl = options.baseUrl;
    state->options = std::move(options);
}

HttpService::~HttpService() = default;

Task<std::shared_ptr<HttpService>> HttpService::create(Options options)
{
    co_return std::shared_ptr<HttpService>(new HttpService(std::move(options)));
}

Task<Json> HttpService::getRequest(QString path, RequestExtras extra)
{
    Q_UNUSED(path);
    Q_UNUSED(extra);
    throw NetworkException(QStringLiteral("not implemented"));
    co_return Json();
}

Task<Json> HttpService::postRequest(QString path, Json body, RequestExtras extra,
                                    std::optional<std::chrono::milliseconds> receiveTimeout)
{
    Q_UNUSED(path);
    Q_UNUSED(body);
    Q_UNUSED(extra);
    Q_UNUSED(receiveTimeout);
    throw NetworkException(QStringLiteral("not implemented"));
    co_return Json();
}

QString HttpService::currentBaseUrl() const
{
    return state->currentBaseUrl;
}

const QString &HttpService::apiPrefix() const
{
    return state->options.apiPrefix;
}

void HttpService::dispose() {}

void HttpService::setContentLanguageProvider(ContentLanguageProvider) {}
void HttpService::setInvalidCertificateObserver(InvalidCertificateObserver) {}

QString HttpService::maskHost(const QString &host)
{
    return host;
}

bool HttpService::isPanelBusinessJson(const Json &)
{
    return false;
}

bool HttpService::isPanelBusinessJson(const QByteArray &)
{
    return false;
}

Json HttpService::normalizeResponse(const QByteArray &)
{
    return Json::object();
}

std::optional<HttpService::ProxyConfig> HttpService::parseProxyConfig(const QString &)
{
    return std::nullopt;
}

QString toString(FailureKind)
{
    return {};
}

Json requireDataMap(const Json &envelope, const QString &label)
{
    Q_UNUSED(label);
    return envelope.value("data", Json::object());
}

std::optional<Json> requireDataMapNullable(const Json &envelope, const QString &label)
{
    return requireDataMap(envelope, label);
}

} // namespace vesk::boardsdk
