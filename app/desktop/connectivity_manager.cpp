/*
 * Reports changes of the network to one handler, smoothing out bursts. The source translates the
 * platform's reachability and medium into a connection kind and emits it; the manager restarts a
 * timer on each event and calls the handler when it runs out. Nothing is emitted for the network
 * present at the start, only for later changes.
 */
#include "desktop/connectivity_manager.h"

#include "log/common_print.h"

#include <QNetworkInformation>

namespace vesk {

void NetworkInformationSource::start()
{
    // Without a loaded backend instance() is null, so both are checked before connecting to it.
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        emit failed(QStringLiteral("no network information backend"));
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationSource::emitCurrent);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationSource::emitCurrent);
}

void NetworkInformationSource::emitCurrent()
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    // Tested before the medium, since a lost connection has to be reported as none whatever medium
    // is still named.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        emit changed({ConnectivityKind::none});
        return;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        emit changed({ConnectivityKind::wifi});
        return;
    case QNetworkInformation::TransportMedium::Ethernet:
        emit changed({ConnectivityKind::ethernet});
        return;
    case QNetworkInformation::TransportMedium::Cellular:
        emit changed({ConnectivityKind::mobile});
        return;
    case QNetworkInformation::TransportMedium::Bluetooth:
        emit changed({ConnectivityKind::bluetooth});
        return;
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    // An unknown medium ends here: there is a connection, but its kind is not known.
    emit changed({ConnectivityKind::other});
}

ConnectivityManager::ConnectivityManager(Handler onConnectivityChange, std::unique_ptr<ConnectivitySource> source,
                                         QObject *parent)
    : QObject(parent), onConnectivityChange(std::move(onConnectivityChange)), source(std::move(source))
{
}

ConnectivityManager::~ConnectivityManager()
{
    pending.stop();
}

void ConnectivityManager::start()
{
    connect(source.get(), &ConnectivitySource::changed, this, [this](const QList<ConnectivityKind> &kinds) {
        // Events at 0, 300 and 500 ms lead to one call at 1300 ms, with the kinds of the event at
        // 500 ms.
        pending.start(kDebounce, [this, kinds] {
            if (onConnectivityChange) {
                onConnectivityChange(kinds);
            }
        });
    });
    connect(source.get(), &ConnectivitySource::failed, this, [](const QString &error) {
        commonPrint().log(QStringLiteral("[connectivity] 网络状态监听报错(已忽略,换网重连降级为兜底路径): ") + error);
    });
    // Comes after both connections, because a source may emit failed from within start(), as
    // NetworkInformationSource does, and that signal would otherwise be lost.
    source->start();
}

} // namespace vesk
