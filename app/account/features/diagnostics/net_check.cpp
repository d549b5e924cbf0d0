/*
 * Runs the look-up and HTTPS steps of a network diagnosis and writes gathered results as a text
 * report. Resolver, clients, endpoints and clock come in through NetCheckProbes, so the steps
 * themselves are not bound to the real network. The DNS step judges each address and, when none
 * looks suspicious, also asks for a made-up subdomain. The HTTPS step uses whichever client it is
 * handed, so one function serves both the direct and the proxied pass. A failed look-up or request
 * becomes a step with ok set to false, not an exception for the caller.
 */
#include "account/features/diagnostics/net_check.h"

#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/timeout.h"
#include "state/http_overrides.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace vesk::account {

namespace {

const FileLogger netCheckLogger(QStringLiteral("net_check_page"));

// Uses the monotonic clock, so a change of the system time during a check does not distort the
// result; startMs must come from the same clock.
qint64 elapsedSince(qint64 startMs)
{
    return Clock::instance().monotonicMs() - startMs;
}

// NetCheckStep::fail() stores 0 as its time, so the elapsed time of a failure goes into the text,
// as in "5000ms — " and the reason.
QString failedAfter(qint64 ms, const QString &why)
{
    return QString::number(ms) + QStringLiteral("ms — ") + why;
}

// The text a failed look-up or request shows: the system's own message for a socket error, the message of our named
// errors, the text form of anything else.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return appLocalizations().timeout();
    } catch (const SocketException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Wraps Qt's callback look-up as a task. The outcome is shared between callback and coroutine, and
// the callback is bound to the scope's context object, without which Qt does not call it.
Task<QList<QHostAddress>> systemLookup(QString host)
{
    auto outcome = std::make_shared<vesk::detail::SharedOutcome<QHostInfo>>();
    FrameScope scope;
    QHostInfo::lookupHost(host, scope.context(), [outcome](const QHostInfo &info) { outcome->setValue(info); });
    // Named: GCC 12 miscompiles temporaries inside co_await expressions.
    auto answer = vesk::detail::SharedOutcome<QHostInfo>::wait(outcome);
    const QHostInfo info = co_await answer;
    // An unknown host is an answer, not a failure: it gives an empty list, which checkNetCheckDns
    // reports as an empty result. Other errors throw and show the system's own text.
    if (info.error() == QHostInfo::HostNotFound) {
        co_return QList<QHostAddress>{};
    }
    if (info.error() != QHostInfo::NoError) {
        throw SocketException(info.errorString());
    }
    co_return info.addresses();
}

bool isIpLiteral(const QString &host)
{
    QHostAddress address;
    return address.setAddress(host);
}

} // namespace

NetCheckProbes NetCheckProbes::system()
{
    NetCheckProbes probes;
    probes.lookup = systemLookup;
    probes.directClient = [](QObject *parent) {
        auto *client = new QNetworkAccessManager(parent);
        // Raw connectivity: no proxy of the client's nor of the system's.
        client->setProxy(QNetworkProxy::NoProxy);
        enforceStrictTls(client);
        return client;
    };
    probes.proxiedClient = [](QObject *parent) {
        QNetworkAccessManager *client = VeskHttpOverrides::createHttpClient(parent);
        enforceStrictTls(client);
        return client;
    };
    probes.endpoints = {QUrl(QStringLiteral("https://www.gstatic.com/generate_204")),
                        QUrl(QStringLiteral("https://cp.cloudflare.com/generate_204")),
                        QUrl(QStringLiteral("https://captive.apple.com/library/test/success.html"))};
    // Milliseconds scaled up, so the last three digits are zero and two calls within one
    // millisecond give the same value.
    probes.nowMicros = [] { return Clock::instance().now().toMSecsSinceEpoch() * 1000; };
    return probes;
}

QString defaultNetCheckDomain()
{
    return QStringLiteral("www.google.com");
}

bool isPollutedAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // Qt also converts IPv4-mapped IPv6 addresses, so the protocol is tested too and those go on
    // to the IPv6 checks.
    if (isV4 && address.protocol() == QAbstractSocket::IPv4Protocol) {
        const auto in = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
               in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) || in(0xC6120000, 15) || v4 >= 0xE0000000;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    bool allZero = true;
    for (int i = 0; i < 16; ++i) {
        allZero = allZero && v6[i] == 0;
    }
    // Matches the unspecified address "::", link-local fe80::/10 (second byte 0x80 to 0xBF) and
    // unique local fc00::/7 (first byte 0xFC or 0xFD).
    return allZero || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) || (v6[0] & 0xFE) == 0xFC;
}

QString netCheckShortHost(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // A bare name without a scheme parses as a path with an empty host, so it comes back
    // unchanged.
    return parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
}

QString base36(quint64 value)
{
    return QString::number(value, 36).toLower();
}

QString connectionAgeText(qint64 seconds)
{
    // A negative age, as after a clock change, shows as "0m0s". Hours are not split off: 7325
    // seconds give "122m5s".
    const qint64 s = std::max<qint64>(seconds, 0);
    return QString::number(s / 60) + u'm' + QString::number(s % 60) + u's';
}

// Both parameters are taken by value, so they live in the coroutine frame across the wait.
Task<std::optional<QString>> probeNonexistentSubdomain(QString host, NetCheckProbes probes)
{
    // An address has no subdomains, and a name without a dot is not tested either.
    if (isIpLiteral(host) || !host.contains(u'.')) {
        co_return std::nullopt;
    }
    // The time makes the name differ from run to run, so an earlier answer held in a cache does
    // not decide the result. A negative time is raised to 0 first, since the unsigned conversion
    // would turn it into a huge number.
    const QString made =
        QStringLiteral("duvivu") + base36(quint64(std::max<qint64>(probes.nowMicros(), 0))) + u'.' + host;
    try {
        auto answer = withTimeout(probes.lookup(made), NetCheckProbes::kWildcardLimit, QStringLiteral("wildcard"));
        const QList<QHostAddress> addresses = co_await answer;
        if (!addresses.isEmpty()) {
            co_return addresses.constFirst().toString();
        }
    } catch (...) {
        // Only an answer counts here; a failure of the made-up name is what a clean resolver gives.
    }
    co_return std::nullopt;
}

Task<QList<NetCheckStep>> checkNetCheckDns(QString host, NetCheckProbes probes)
{
    const qint64 started = Clock::instance().monotonicMs();
    QList<QHostAddress> addresses;
    try {
        auto answer = withTimeout(probes.lookup(host), NetCheckProbes::kLookupLimit, QStringLiteral("DNS ") + host);
        addresses = co_await answer;
    } catch (...) {
        const QString why = failureText(std::current_exception());
        netCheckLogger.info(QStringLiteral("lookup failed: ") + why);
        co_return QList<NetCheckStep>{
            NetCheckStep::fail(QStringLiteral("DNS"), failedAfter(elapsedSince(started), why))};
    }
    // Taken before the wildcard probe, so that probe's own duration does not count; its line
    // carries the time of the main look-up.
    const qint64 ms = elapsedSince(started);
    if (addresses.isEmpty()) {
        co_return QList<NetCheckStep>{
            NetCheckStep::fail(QStringLiteral("DNS"), failedAfter(ms, appLocalizations().emptyResult()))};
    }
    QList<NetCheckStep> lines;
    bool flagged = false;
    for (const QHostAddress &address : addresses) {
        const bool polluted = isPollutedAddress(address);
        flagged = flagged || polluted;
        const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
        QString detail = address.toString();
        if (polluted) {
            detail += QStringLiteral(" [") + appLocalizations().suspectedPollution() + u']';
        }
        lines.append({v4 ? QStringLiteral("A") : QStringLiteral("AAAA"), !polluted, detail, ms});
    }
    // One suspicious address already settles the verdict, so the extra look-up, which may take up
    // to 4 seconds, is left out.
    if (!flagged) {
        auto probe = probeNonexistentSubdomain(host, probes);
        if (const std::optional<QString> wildcard = co_await probe) {
            lines.append({QStringLiteral("DNS"), false,
                          appLocalizations().dnsWildcardSuspect() + QStringLiteral(" (") + *wildcard + u')', ms});
        }
    }
    co_return lines;
}

// The client must outlive the check, as Qt makes the reply a child of its manager.
Task<NetCheckStep> checkNetCheckHttp(QUrl url, QNetworkAccessManager *client)
{
    const QString host = netCheckShortHost(url.toString());
    const qint64 started = Clock::instance().monotonicMs();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // An answer from a cache would say nothing about the connection now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The deleter runs on each way out of the coroutine, so the request is also given up after a
    // time-out or once the headers suffice.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(client->get(request), giveUpReply);

    // The status line is all the check needs: it settles on the headers and never waits for (or keeps) a body.
    auto outcome = std::make_shared<vesk::detail::SharedOutcome<bool>>();
    auto settled = std::make_shared<bool>(false);
    // Headers, the end of the reply and the timer can each report; the first one sets the outcome
    // and later calls do nothing. The flag is shared because the lambda is copied into all three
    // handlers.
    const auto settle = [outcome, settled](bool answered) {
        if (!*settled) {
            *settled = true;
            outcome->setValue(answered);
        }
    };
    FrameScope scope;
    QPointer<QNetworkReply> watched(reply.get());
    // Queued, so the handler runs after the reply has finished emitting, and the coroutine can go
    // on to release the reply. The signal may come without a status, hence the test inside.
    QObject::connect(
        reply.get(), &QNetworkReply::metaDataChanged, scope.context(),
        [settle, watched] {
            if (watched && watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                settle(true);
            }
        },
        Qt::QueuedConnection);
    // Covers replies that end without a status, such as a refused connection. "Answered" therefore
    // only means that the time limit was not hit; the code below tells success from failure.
    QObject::connect(
        reply.get(), &QNetworkReply::finished, scope.context(), [settle] { settle(true); }, Qt::QueuedConnection);
    Timer limit;
    limit.start(NetCheckProbes::kHttpLimit, [settle] { settle(false); });
    auto wait = vesk::detail::SharedOutcome<bool>::wait(outcome);
    const bool answered = co_await wait;
    const qint64 ms = elapsedSince(started);

    if (!answered) {
        co_return NetCheckStep::fail(host, failedAfter(ms, appLocalizations().timeout()));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any status proves that a server answered, but only 200 to 399 count as ok: 204 and 302 pass,
    // 404 fails with "HTTP 404" as its detail.
    if (status.isValid()) {
        const int code = status.toInt();
        co_return NetCheckStep{host, code >= 200 && code <= 399, QStringLiteral("HTTP ") + QString::number(code), ms};
    }
    QString why = reply->errorString();
    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        why = QString::fromUtf8(HandshakeException(why).what());
    }
    co_return NetCheckStep::fail(host, failedAfter(ms, why));
}

QString netCheckReportText(const NetCheckReport &report)
{
    const AppLocalizations &l = appLocalizations();
    QString out;
    const auto line = [&out](const QString &text) { out += text + u'\n'; };
    const auto lines = [&line](const QList<NetCheckStep> &steps, bool withMs) {
        for (const NetCheckStep &step : steps) {
            QString text = QStringLiteral("  ") + (step.ok ? QStringLiteral("✓") : QStringLiteral("✗")) + u' ' +
                           step.label + QStringLiteral(": ") + step.detail;
            if (withMs) {
                text += QStringLiteral(" (") + QString::number(step.ms) + QStringLiteral("ms)");
            }
            line(text);
        }
    };
    line(l.networkDiagReportTitle());
    line(l.timeLabel() + report.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    line(l.domainLabel() + report.domain);
    line(QString());
    line(QStringLiteral("▶ ") + l.vpnStatus() + QStringLiteral(": ") + report.status);
    line(QString());
    line(QStringLiteral("▶ ") + l.dnsResolution() + u':');
    lines(report.dns, false);
    line(QString());
    line(QStringLiteral("▶ ") + l.directHttps() + u':');
    lines(report.direct, true);
    // With no proxied results the whole section is left out, heading included; the direct heading
    // is written even for an empty list.
    if (!report.proxied.isEmpty()) {
        line(QString());
        line(QStringLiteral("▶ ") + l.proxiedHttps() + u':');
        lines(report.proxied, true);
    }
    return out;
}

} // namespace vesk::account
