/*
 * Turns the JSON answers of four geo-IP services into IpInfo. The factories share one parser and
 * differ only in the country key they pass, "country" in fromIpInfoIoJson() and "country_code"
 * elsewhere.
 */
#include "common/ip_info.h"

#include "runtime/exceptions.h"

#include <QJsonValue>

namespace vesk {
namespace {

IpInfo parseWith(const QJsonObject &json, const char *countryKey)
{
    const QJsonValue ip = json.value(QLatin1String("ip"));
    const QJsonValue country = json.value(QLatin1String(countryKey));
    // A missing key yields an undefined value, so it is refused like a number or null; an empty
    // string passes.
    if (!ip.isString() || !country.isString()) {
        throw FormatException(QStringLiteral("invalid json"));
    }
    return {ip.toString(), country.toString()};
}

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
    return parseWith(json, "country");
}

} // namespace vesk
