#pragma once

#include "runtime/task.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// One proxy group as the self-test needs it to follow the core's current exit.
struct SelfTestGroup {
    QString name;
    QString now;
    bool hidden = false;
};

// The operating system's proxy as it is actually set (not what the client wants it to be).
struct OsProxyState {
    bool enabled = false;
    QString server;
};

// What the client knows at the moment of the self-test.
struct SelfTestState {
    bool connected = false;
    // Connected and the TUN device is really up.
    bool tunInEffect = false;
    bool systemProxySetting = false;
    int mixedPort = 7890;
    // "rule", "global" or "direct".
    QString mode = QStringLiteral("rule");
    // The current profile's subscription URL; nothing when there is no profile or it has none.
    std::optional<QString> subscriptionUrl;
    // The current profile's chosen node per group, in the profile's order.
    std::vector<std::pair<QString, QString>> selectedMap;
};

// The self-test's reach into the rest of the client and the network, each replaceable by tests.
struct SelfTestSeams {
    // Public hosts that answer connectivity checks; the first also serves "/generate_204" over HTTP.
    QStringList checkHosts = {QStringLiteral("cp.cloudflare.com"), QStringLiteral("www.gstatic.com")};
    quint16 probePort = 443;
    // Trust used by the TLS step; the system's by default.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds dnsLimit{5000};
    std::chrono::milliseconds tcpLimit{5000};
    std::chrono::milliseconds tlsLimit{5000};
    std::chrono::milliseconds httpLimit{6000};

    std::function<Task<QStringList>()> connectionKinds;
    std::function<Task<std::vector<SelfTestGroup>>()> proxyGroups;
    // The core's delay test of a node against a URL, in ms; 0 or less for no answer.
    std::function<Task<int>(const QString &node, const QString &url)> delay;
    std::function<Task<OsProxyState>()> osProxy;
    // Queues one line for the log file; nothing when the file log is not ready.
    std::function<void(const QString &line)> logLine;
};

// Measures the direct network, the subscription host, the selected nodes through the core and the way the
// system routes traffic to the core, and tells how to read the result. Never fails because of a probe:
// each step reports its own failure as a line.
Task<QString> runConnectivitySelfTest(SelfTestState state, SelfTestSeams seams);

// DNS, TCP and TLS to one host, as one report line.
Task<QString> probeHost(const QString &label, const QString &host, quint16 port, const SelfTestSeams &seams);

// The Windows way of reading the proxy: "reg" with these arguments, and what its output means.
QStringList regQueryProxyArguments(const QString &valueName);
bool parseRegProxyEnable(const QString &output);
QString parseRegProxyServer(const QString &output);

// The desktop's proxy settings (GNOME's "org.gnome.system.proxy"), read with gsettings through the tool
// runner; throws when they cannot be read.
Task<OsProxyState> readDesktopProxy();

namespace detail {
// Carries the end of a lookup or of a socket step (success or error) to the awaiting coroutine.
class LookupRelay : public QObject {
    Q_OBJECT
signals:
    void done();
};
} // namespace detail

} // namespace vesk
