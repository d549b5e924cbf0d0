#pragma once

#include <QJsonObject>
#include <QString>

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

} // namespace vesk
