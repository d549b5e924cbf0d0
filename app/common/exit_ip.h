#pragma once

#include "common/cancel_token.h"
#include "common/task.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

// The public address and country through which traffic currently leaves the machine.
struct IpInfo {
    QString ip;
    QString countryCode;

    QString toString() const;
    bool operator==(const IpInfo &) const = default;

    // Each takes the service's JSON object; both keys must hold texts, else FormatException("invalid json").
    static IpInfo fromIpwhoIsJson(const QJsonObject &json);
    static IpInfo fromIpSbJson(const QJsonObject &json);
    static IpInfo fromIpApiCoJson(const QJsonObject &json);
    static IpInfo fromIpInfoIoJson(const QJsonObject &json);
};

// One geo-IP service: where to ask and how to read its answer.
struct GeoIpEndpoint {
    QUrl url;
    std::function<IpInfo(const QJsonObject &)> parse;
};

// The four public services, in order.
QList<GeoIpEndpoint> defaultGeoIpEndpoints();

// Outcome of a lookup: success with the first good answer, success without data when every service
// failed, or the error "cancelled".
struct IpCheckResult {
    bool success = false;
    std::optional<IpInfo> data;
    QString message;
    bool operator==(const IpCheckResult &) const = default;
};

// Asks every endpoint at once, each on a fresh client from VeskHttpOverrides (so the lookup follows the
// current route), and takes the first good answer. When it returns, the token has been cancelled, which
// stops the lookups still running; pass a fresh token for each call.
Task<IpCheckResult> checkIp(CancelToken &token, QList<GeoIpEndpoint> endpoints = defaultGeoIpEndpoints());

} // namespace vesk
