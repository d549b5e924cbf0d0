#pragma once

#include "runtime/clock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vesk {

// What a network connection goes through.
enum class ConnectivityKind { wifi, ethernet, mobile, bluetooth, vpn, other, none };

// The platform's connectivity events: each one is the list of active connection kinds.
class ConnectivitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;

signals:
    void changed(const QList<vesk::ConnectivityKind> &kinds);
    void failed(const QString &error);
};

// The product's source: QNetworkInformation's reachability and transport medium.
class NetworkInformationSource final : public ConnectivitySource {
    Q_OBJECT
public:
    using ConnectivitySource::ConnectivitySource;
    void start() override;

private:
    void emitCurrent();
};

// Turns bursts of connectivity events into one call of its owner's handler, 800 ms after the last event, with the
// last event's kinds. Destroying it cancels the pending call and the subscription.
class ConnectivityManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{800};
    using Handler = std::function<void(const QList<ConnectivityKind> &kinds)>;

    ConnectivityManager(Handler onConnectivityChange, std::unique_ptr<ConnectivitySource> source,
                        QObject *parent = nullptr);
    ~ConnectivityManager() override;

    void start();

private:
    Handler onConnectivityChange;
    std::unique_ptr<ConnectivitySource> source;
    Timer pending;
};

} // namespace vesk
