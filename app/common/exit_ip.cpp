/*
 * Finds the public IP address and country by asking several services at once and taking the first
 * valid answer. checkIp starts one request per endpoint, and their handlers share one Lookup,
 * whose decide() ends the wait. After that the token is cancelled, which aborts the requests still
 * running. The result's first field is false only when an abort decided it; if every endpoint
 * fails it is true, with no address.
 */
#include "common/exit_ip.h"

#include "common/exceptions.h"
#include "common/http_overrides.h"

#include <QCoroFuture>
#include <QFutureInterface>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace vesk {
namespace {

IpInfo parseWith(const QJsonObject &json, const char *countryKey)
{
    const QJsonValue ip = json.value(QLatin1String("ip"));
    const QJsonValue country = json.value(QLatin1String(countryKey));
    // A missing or non-string field throws, which the handler in checkIp counts as a failure of
    // that endpoint.
    if (!ip.isString() || !country.isString()) {
        throw FormatException(QStringLiteral("invalid json"));
    }
    return {ip.toString(), country.toString()};
}

struct Lookup {
    QFutureInterface<IpCheckResult> promise;
    qsizetype failures = 0;
    qsizetype endpoints = 0;
    bool decided = false;

    void decide(IpCheckResult result)
    {
        // Several replies may try to decide; the first one wins and the promise is finished only
        // once.
        if (decided) {
            return;
        }
        decided = true;
        promise.reportResult(std::move(result));
        promise.reportFinished();
    }
};

} // namespace

QString IpInfo::toString() const
{
    return QStringLiteral("IpInfo{ip: ") + ip + QStringLiteral(", countryCode: ") + countryCode + u'}';
}

IpInfo IpInfo::fromIpwhoIsJson(const QJsonObject &json)
{
    return parseWith(json, "country_code");
}

IpInfo IpInfo::fromIpSbJson(const QJsonObject &json)
{
    return parseWith(json, "country_code");
}

IpInfo IpInfo::fromIpApiCoJson(const QJsonObject &json)
{
    return parseWith(json, "country_code");
}

IpInfo IpInfo::fromIpInfoIoJson(const QJsonObject &json)
{
    // Here the code stands under "country", not "country_code" as with the other three.
    return parseWith(json, "country");
}

QList<GeoIpEndpoint> defaultGeoIpEndpoints()
{
    return {
        {QUrl(QStringLiteral("https://ipwho.is/")), &IpInfo::fromIpwhoIsJson},
        {QUrl(QStringLiteral("https://api.ip.sb/geoip/")), &IpInfo::fromIpSbJson},
        {QUrl(QStringLiteral("https://ipapi.co/json/")), &IpInfo::fromIpApiCoJson},
        {QUrl(QStringLiteral("https://ipinfo.io/json/")), &IpInfo::fromIpInfoIoJson},
    };
}

Task<IpCheckResult> checkIp(CancelToken &token, QList<GeoIpEndpoint> endpoints)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->endpoints = endpoints.size();
    lookup->promise.reportStarted();
    QFuture<IpCheckResult> outcome = lookup->promise.future();
    // Without endpoints no handler would ever run and the wait would not end, so the outcome is
    // set here.
    if (endpoints.isEmpty()) {
        lookup->decide({true, std::nullopt, QString()});
    }
    // The token belongs to the caller and may be destroyed during the wait.
    QPointer<CancelToken> guard(&token);

    for (const GeoIpEndpoint &endpoint : endpoints) {
        // A fresh client per lookup, closed with its reply so no connection outlives the lookup.
        QNetworkAccessManager *client = VeskHttpOverrides::createHttpClient();
        QNetworkRequest request(endpoint.url);
        request.setRawHeader("Accept", "application/json");
        QNetworkReply *reply = client->get(request);
        // The handler holds the shared Lookup and its own copy of the parser, so neither depends
        // on the coroutine still being there.
        QObject::connect(reply, &QNetworkReply::finished, client, [lookup, reply, client, parse = endpoint.parse] {
            const QNetworkReply::NetworkError error = reply->error();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            // Deferred because this runs inside the reply's own signal; the reply is the client's
            // child and goes with it.
            client->deleteLater();
            // The first abort decides at once, without waiting for the others. Aborts that follow
            // a successful answer also come through here, and decide() ignores them.
            if (error == QNetworkReply::OperationCanceledError) {
                ++lookup->failures;
                lookup->decide({false, std::nullopt, QStringLiteral("cancelled")});
                return;
            }
            if (error == QNetworkReply::NoError && status == 200 && !body.isEmpty()) {
                try {
                    const QJsonDocument doc = QJsonDocument::fromJson(body);
                    if (!doc.isObject()) {
                        throw FormatException(QStringLiteral("invalid json"));
                    }
                    lookup->decide({true, parse(doc.object()), QString()});
                    return;
                } catch (const std::exception &) {
                    // A body the parser refuses counts as this endpoint's failure.
                }
            }
            ++lookup->failures;
            // With four endpoints, three failures leave the wait open and the fourth ends it
            // without an address.
            if (lookup->failures == lookup->endpoints) {
                lookup->decide({true, std::nullopt, QString()});
            }
        });
        // Connected after the finished handler: an abort finishes the reply at once.
        if (token.isCancelled()) {
            reply->abort();
        } else {
            QObject::connect(&token, &CancelToken::cancelled, reply, &QNetworkReply::abort);
        }
    }

    IpCheckResult result = co_await outcome;
    if (guard) {
        // Stops the slower requests through the connections made above; the caller's token is thus
        // cancelled after a success too.
        guard->cancel();
    }
    co_return result;
}

} // namespace vesk
