#pragma once

#include "account/racing/cancel_token.h"
#include "runtime/task.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// The outcome of one reachability test of a panel domain.
struct DomainTestResult {
    QString domain;
    bool success = false;
    qint64 responseTime = 0;
    std::optional<QString> error;
    bool viaProxy = false;
    std::optional<QString> proxyUrl;

    static DomainTestResult succeeded(QString domain, qint64 responseTime, std::optional<QString> proxyUrl,
                                      bool viaProxy);
    static DomainTestResult failed(QString domain, QString error, qint64 responseTime, std::optional<QString> proxyUrl,
                                   bool viaProxy);
    // Domain and proxy URL masked.
    QString toString() const;
    bool operator==(const DomainTestResult &) const = default;
};

// A raced panel domain: the entry that answered, how, and how fast.
struct DomainRacingResult {
    QString domain;
    bool viaProxy = false;
    std::optional<QString> proxyUrl;
    qint64 responseTime = 0;

    QString toString() const;
    bool operator==(const DomainRacingResult &) const = default;
};

// Finds which of several panel domains answers first: one plain GET of the panel's public configuration per entry,
// directly and through each SOCKS5 proxy given, all at once; any answer below 500 counts as reachable. Nothing here
// fails toward its caller.
class DomainRacingService {
public:
    // The first reachable entry (as an https URL when asked); the other tests are cancelled. Only proxy URLs with
    // the socks5 or socks5h scheme are raced through; others are left out and logged.
    static Task<std::optional<DomainRacingResult>> raceSelectFastestDomain(QStringList entries, bool returnHttpsUrl,
                                                                           QStringList proxyUrls = {});
    // Direct tests only. Returns as soon as one entry is reachable (sorted by time); `onComplete` then receives the
    // full sorted list when every test has ended or after 20 s. Nothing reachable: an empty list, no callback.
    static Task<QList<DomainRacingResult>>
    raceCollectAllDomains(QStringList entries, std::function<void(QList<DomainRacingResult>)> onComplete = {});

    // The panel API prefix of the test URLs: "/api/v1" until the configuration is installed.
    static QString apiPrefix();
    static QString buildTestUrl(const QString &entry);
    static QString convertToHttpsUrl(const QString &entry);
    // A dotted IPv4 address or an IPv6 address (bracketed or bare), then ":" and a port.
    static bool isIpWithPort(const QString &text);
    // One test; never fails.
    static Task<DomainTestResult> testSingleDomain(QString entry, std::shared_ptr<CancelToken> token, int number,
                                                   bool viaProxy, std::optional<QString> proxyUrl = std::nullopt);

    // The certificate that direct tests of IP-and-port entries trust, as a file or ":/" resource path; empty trusts
    // the platform's roots. Setting it drops the cached trust store.
    static void setCaCertificatePath(const QString &path);
    // The trust store of direct IP-and-port tests; empty means the platform's default.
    static QList<QSslCertificate> securityContext();

    static constexpr int collectTimeoutSeconds = 20;
};

} // namespace vesk::account
