#pragma once

#include "common/ip_info.h"
#include "models/common.h"
#include "runtime/cancel_token.h"
#include "runtime/task.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace vesk {

// One geo-IP service: where to ask and how to read its answer.
struct GeoIpEndpoint {
    QUrl url;
    std::function<IpInfo(const QJsonObject &)> parse;
};

// The four public services, in order.
QList<GeoIpEndpoint> defaultGeoIpEndpoints();

// Asks every endpoint at once, each on a fresh client from VeskHttpOverrides (so the lookup follows the
// current route), and takes the first good answer. When it returns, the token has been cancelled, which
// stops the lookups still running; pass a fresh token for each call. The result is a success with the first good
// answer, a success without data when every service failed, or the error "cancelled".
Task<models::Result<IpInfo>> checkIp(CancelToken &token, QList<GeoIpEndpoint> endpoints = defaultGeoIpEndpoints());

} // namespace vesk
