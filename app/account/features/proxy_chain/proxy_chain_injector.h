#pragma once

#include "runtime/json.h"

#include <QObject>
#include <QString>

namespace vesk::account {

// How the last injection went.
enum class ProxyChainBuild { notActive, entryMissing, exitInProvider, exitMissing, built };
// "ProxyChainBuild." and the value's name.
QString toString(ProxyChainBuild build);

// The outcome of the latest injection, for the whole process; tells its listeners only when it changes.
class ProxyChainLastBuild final : public QObject {
    Q_OBJECT
public:
    static ProxyChainLastBuild &instance();
    ProxyChainBuild value() const { return current; }
    void set(ProxyChainBuild build);

signals:
    void changed(vesk::account::ProxyChainBuild build);

private:
    ProxyChainLastBuild() = default;
    ProxyChainBuild current = ProxyChainBuild::notActive;
};

// Puts the user's chain nodes, and a chained copy of the exit node that dials through the entry, into the running
// configuration.
class ProxyChainInjector {
public:
    // The exit's chained copy, put first in the first select group.
    static constexpr const char *chainProxyName = "🔗 链式代理";
    // Hidden group that finds an entry living in a proxy provider.
    static constexpr const char *entryGroupName = "🔗 链式入口";
    // Appended to an own node whose name is taken.
    static constexpr const char *ownSuffix = " (自建)";

    virtual ~ProxyChainInjector() = default;
    // Throws on what it cannot handle; the caller decides whether that ends its work.
    virtual void apply(Json &config, const QString &entryName, const QString &exitName, const Json &nodes) = 0;
    virtual ProxyChainBuild lastBuild() const = 0;
};

// The injector of the running client; publishes each outcome in ProxyChainLastBuild.
class CoreProxyChainInjector final : public ProxyChainInjector {
public:
    void apply(Json &config, const QString &entryName, const QString &exitName, const Json &nodes) override;
    ProxyChainBuild lastBuild() const override { return ProxyChainLastBuild::instance().value(); }
};

} // namespace vesk::account
