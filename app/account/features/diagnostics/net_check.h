#pragma once

#include "runtime/task.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace vesk::account {

// One line of a diagnosis result list.
struct NetCheckStep {
    // "A", "AAAA" or "DNS" for the name look-up; the endpoint's host for the HTTPS checks.
    QString label;
    bool ok = false;
    // The address, the status or the error text.
    QString detail;
    // Elapsed milliseconds; 0 for lines made by fail().
    qint64 ms = 0;

    static NetCheckStep fail(const QString &label, const QString &detail) { return {label, false, detail, 0}; }
    bool operator==(const NetCheckStep &) const = default;
};

// What the diagnosis reaches the network through. The defaults are the system resolver, a client that never uses a
// proxy, the client-wide proxied client and the three public connectivity endpoints; tests point every one of them
// at loopback.
struct NetCheckProbes {
    static constexpr std::chrono::milliseconds kLookupLimit{5000};
    static constexpr std::chrono::milliseconds kWildcardLimit{4000};
    static constexpr std::chrono::milliseconds kHttpLimit{8000};

    // The addresses of a host in the resolver's order; empty when it has none. Throws SocketException on a failed
    // look-up. The caller applies the time limit.
    std::function<Task<QList<QHostAddress>>(const QString &host)> lookup;
    // Clients for the two HTTPS passes, owned by the given parent.
    std::function<QNetworkAccessManager *(QObject *parent)> directClient;
    std::function<QNetworkAccessManager *(QObject *parent)> proxiedClient;
    QList<QUrl> endpoints;
    // Microseconds since the epoch, for the made-up subdomain.
    std::function<qint64()> nowMicros;

    static NetCheckProbes system();
};

// The host the diagnosis resolves first (also the field's hint).
QString defaultNetCheckDomain();

// Answers that point into these ranges are signs of a polluted resolver or a fake-IP answer.
bool isPollutedAddress(const QHostAddress &address);
// The URL's host, or the text itself when it does not parse to one.
QString netCheckShortHost(const QString &url);
// A non-negative number in lower-case base 36.
QString base36(quint64 value);
// "12m5s": whole minutes, then the remaining seconds, no leading zeros.
QString connectionAgeText(qint64 seconds);

// The A and AAAA lines of `host`, then the wildcard line when a made-up subdomain also resolves.
Task<QList<NetCheckStep>> checkNetCheckDns(QString host, NetCheckProbes probes);
// The first address of a made-up subdomain of `host`; none for an IP literal, a single-label name, an empty answer,
// a failure or the time-out.
Task<std::optional<QString>> probeNonexistentSubdomain(QString host, NetCheckProbes probes);
// One GET within the time limit. Redirects are not followed: a 3xx answer counts as reachable, and the check never
// contacts a host other than the endpoint's.
Task<NetCheckStep> checkNetCheckHttp(QUrl url, QNetworkAccessManager *client);

// The results a report is written from.
struct NetCheckReport {
    QDateTime time;
    QString domain;
    QString status;
    QList<NetCheckStep> dns;
    QList<NetCheckStep> direct;
    QList<NetCheckStep> proxied;
};
// The plain-text report for support, every line ending in a line feed.
QString netCheckReportText(const NetCheckReport &report);

} // namespace vesk::account
