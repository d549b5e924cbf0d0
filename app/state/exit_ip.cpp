/*
 * Finds the public address by racing several geo-IP services. checkIp starts one request per
 * endpoint and suspends on a future; the reply handlers share one Lookup, which completes that
 * future with the first usable answer, with an empty success once all have failed, or with an
 * error on cancellation. Whatever decides first wins, and the requests left over are dropped when
 * the coroutine ends.
 */
#include "state/exit_ip.h"

#include "runtime/exceptions.h"
#include "runtime/frame_scope.h"
#include "state/http_overrides.h"

#include <QCoroFuture>
#include <QFutureInterface>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace vesk {
namespace {

// Every service failed: a success that carries no answer.
models::Result<IpInfo> noAnswer()
{
    return {std::nullopt, models::ResultType::success, QString()};
}

// Outcome shared by the reply handlers, the cancel handler and the coroutine, held through a
// shared pointer so that it lives as long as any of them needs it.
struct Lookup {
    QFutureInterface<models::Result<IpInfo>> promise;
    qsizetype failures = 0;
    qsizetype endpoints = 0;
    bool decided = false;

    void decide(models::Result<IpInfo> result)
    {
        // A late reply or the closing cancel may also land here; only the first call may finish
        // the future.
        if (decided) {
            return;
        }
        decided = true;
        promise.reportResult(std::move(result));
        promise.reportFinished();
    }
};

} // namespace

QList<GeoIpEndpoint> defaultGeoIpEndpoints()
{
    return {
        {QUrl(QStringLiteral("https://ipwho.is/")), &IpInfo::fromIpwhoIsJson},
        {QUrl(QStringLiteral("https://api.ip.sb/geoip/")), &IpInfo::fromIpSbJson},
        {QUrl(QStringLiteral("https://ipapi.co/json/")), &IpInfo::fromIpApiCoJson},
        {QUrl(QStringLiteral("https://ipinfo.io/json/")), &IpInfo::fromIpInfoIoJson},
    };
}

Task<models::Result<IpInfo>> checkIp(CancelToken &token, QList<GeoIpEndpoint> endpoints)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->endpoints = endpoints.size();
    lookup->promise.reportStarted();
    QFuture<models::Result<IpInfo>> outcome = lookup->promise.future();
    // With no endpoints no handler would ever count up to the total, so the wait below would not
    // end.
    if (endpoints.isEmpty()) {
        lookup->decide(noAnswer());
    }
    QPointer<CancelToken> guard(&token);
    // What still runs when the answer is in ends with the lookup: the replies are deleted, which ends their requests
    // without failing them a second time, then their clients.
    FrameScope scope;
    const auto cancelled = [lookup] { lookup->decide(models::Result<IpInfo>::error(QStringLiteral("cancelled"))); };
    // Connecting alone would miss a cancellation that came before the call.
    if (token.isCancelled()) {
        cancelled();
    } else {
        QObject::connect(&token, &CancelToken::cancelled, scope.context(), cancelled);
    }

    for (const GeoIpEndpoint &endpoint : lookup->decided ? QList<GeoIpEndpoint>() : endpoints) {
        // A fresh client per lookup, closed with its reply so no connection outlives the lookup.
        QNetworkAccessManager *client = scope.adopt(VeskHttpOverrides::createHttpClient());
        QNetworkRequest request(endpoint.url);
        request.setRawHeader("Accept", "application/json");
        QNetworkReply *reply = scope.adoptReply(client->get(request));
        QObject::connect(reply, &QNetworkReply::finished, client, [lookup, reply, client, parse = endpoint.parse] {
            const QNetworkReply::NetworkError error = reply->error();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            client->deleteLater();
            if (error == QNetworkReply::NoError && status == 200 && !body.isEmpty()) {
                try {
                    const QJsonDocument doc = QJsonDocument::fromJson(body);
                    if (!doc.isObject()) {
                        throw FormatException(QStringLiteral("invalid json"));
                    }
                    lookup->decide(models::Result<IpInfo>::success(parse(doc.object())));
                    return;
                } catch (const std::exception &) {
                    // A body the parser refuses counts as this endpoint's failure.
                }
            }
            ++lookup->failures;
            // With four endpoints the fourth failure ends the lookup empty; three failures still
            // leave one that may answer.
            if (lookup->failures == lookup->endpoints) {
                lookup->decide(noAnswer());
            }
        });
    }

    models::Result<IpInfo> result = co_await outcome;
    // The caller may have dropped the token during the wait. The result is already decided, so the
    // cancel handler changes nothing.
    if (guard) {
        guard->cancel();
    }
    co_return result;
}

} // namespace vesk
