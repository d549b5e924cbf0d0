/*
 * Decides which addresses a web view showing outside content may request, and attaches that
 * decision to the view's profile. webRequestAllowed filters by scheme, lets the client's own
 * origin through and refuses hosts that isLocalNetworkHost recognises as local. guardWebProfile
 * finds the enforcing function in a separately loaded module and hands it the policy; without that
 * module it reports failure.
 */
#include "ui/common/web_view_guard.h"

#include "common/utils.h"
#include "log/file_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QLibrary>

#include <array>
#include <utility>

namespace vesk {

namespace {

const FileLogger guardLogger(QStringLiteral("web_view_guard"));

// The ranges of this machine and of the networks behind it.
const std::array localRanges = {
    std::pair{QStringLiteral("0.0.0.0"), 8},      std::pair{QStringLiteral("10.0.0.0"), 8},
    std::pair{QStringLiteral("100.64.0.0"), 10},  std::pair{QStringLiteral("127.0.0.0"), 8},
    std::pair{QStringLiteral("169.254.0.0"), 16}, std::pair{QStringLiteral("172.16.0.0"), 12},
    std::pair{QStringLiteral("192.168.0.0"), 16}, std::pair{QStringLiteral("224.0.0.0"), 3},
    std::pair{QStringLiteral("::"), 128},         std::pair{QStringLiteral("::1"), 128},
    std::pair{QStringLiteral("fc00::"), 7},       std::pair{QStringLiteral("fe80::"), 10},
    std::pair{QStringLiteral("ff00::"), 8},
};

} // namespace

bool isLocalNetworkHost(const QString &given)
{
    // Brings the spellings of one host together before comparing: "LOCALHOST." becomes "localhost"
    // and "[::1]" becomes "::1". A host that ends up empty counts as local.
    QString host = given.trimmed().toLower();
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    if (host.isEmpty() || host == u"localhost" || host.endsWith(QStringLiteral(".localhost"))) {
        return true;
    }
    QHostAddress address;
    // Judged from the text alone: a name that is not an IP literal is not looked up and counts as
    // outside.
    if (!address.setAddress(host)) {
        return false;
    }
    // IPv4 carried in IPv6 (::ffff:127.0.0.1) is the IPv4 address.
    bool mapped = false;
    if (const quint32 v4 = address.toIPv4Address(&mapped); mapped) {
        address = QHostAddress(v4);
    }
    for (const auto &[network, length] : localRanges) {
        if (address.isInSubnet(QHostAddress(network), length)) {
            return true;
        }
    }
    return false;
}

bool webRequestAllowed(const QUrl &url, const std::optional<QString> &ownOrigin)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"data" || scheme == u"blob" || scheme == u"about") {
        return true;
    }
    if (scheme != u"http" && scheme != u"https" && scheme != u"ws" && scheme != u"wss") {
        return false;
    }
    if (ownOrigin) {
        // A web socket to the page's own server counts as the page's own origin.
        QUrl asPage = url;
        if (scheme == u"ws" || scheme == u"wss") {
            asPage.setScheme(scheme == u"ws" ? QStringLiteral("http") : QStringLiteral("https"));
        }
        // Compared before the local-host test, which would otherwise refuse a page the client
        // serves from this machine.
        if (urlOrigin(asPage) == ownOrigin) {
            return true;
        }
    }
    return !isLocalNetworkHost(url.host());
}

bool guardWebProfile(QObject *profile, WebViewGuardPolicy policy)
{
    if (!profile || !policy.allowRequest) {
        return false;
    }
    // Looked up once per process. A failed search is remembered too, so later calls return false
    // without trying again.
    static const WebViewGuardEntry entry = []() -> WebViewGuardEntry {
        // Beside the client's program; the tests' and benchmarks' programs sit one folder over.
        const QString dir = QCoreApplication::applicationDirPath();
        QStringList reasons;
        for (const QString &candidate : {dir, dir + QStringLiteral("/../bin")}) {
            QLibrary module(QDir(candidate).filePath(QStringLiteral("vesk_web_view_guard")));
            if (auto found = reinterpret_cast<WebViewGuardEntry>(module.resolve(webViewGuardEntry))) {
                // Destroying the QLibrary object does not unload the module, so the function
                // pointer stays valid after this return.
                return found;
            }
            reasons << module.errorString();
        }
        guardLogger.error(QStringLiteral("the web view guard's module is missing: ") +
                          reasons.join(QStringLiteral("; ")));
        return nullptr;
    }();
    // The policy is this function's own parameter, so the pointer passed here is valid only during
    // the call.
    return entry && entry(profile, &policy);
}

} // namespace vesk
