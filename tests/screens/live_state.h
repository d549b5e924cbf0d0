#pragma once

// What pages with live data need under the screenshot harness: the client's state and configuration filled from the
// stand-in core (its groups and their measured delays, connections, log lines, traffic), and the view models of those
// pages, fed by the same core, for one picture at a time.

#include "core/core_requests.h"
#include "core/delay_test.h"
#include "core/mihomo_controller.h"
#include "platform/secure_store_fake.h"
#include "state/provider_container.h"
#include "ui/views/proxies/proxies_controller.h"

#include "stand-ins/core/stub_core_control.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vesk {
class NodeFavoritesStore;
class Preferences;
} // namespace vesk

namespace vesk::screens {

// The process's state for the pictures, set up once after the stand-in core started.
class LiveState {
public:
    explicit LiveState(test::StubCore &core);
    ~LiveState();
    LiveState(const LiveState &) = delete;
    LiveState &operator=(const LiveState &) = delete;

    static LiveState *current();

    ProviderContainer container;
    std::shared_ptr<MihomoController> controller;
    CoreRequests requests;
    std::unique_ptr<DelayTester> tester;
    std::unique_ptr<StateProxiesController> selections;

private:
    QTemporaryDir home;
    platform::FakeSecureStore secure;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<NodeFavoritesStore> favorites;
};

// The view models of one picture, made on first use and owned here; pages read them as `livePages`.
class LivePages : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *proxiesPage READ proxiesPage CONSTANT FINAL)
    Q_PROPERTY(QObject *proxiesList READ proxiesList CONSTANT FINAL)
    Q_PROPERTY(QObject *connections READ connections CONSTANT FINAL)
    Q_PROPERTY(QObject *logs READ logs CONSTANT FINAL)
    Q_PROPERTY(QObject *dashboard READ dashboard CONSTANT FINAL)
    Q_PROPERTY(QObject *dnsQuery READ dnsQuery CONSTANT FINAL)
    Q_PROPERTY(QObject *about READ about CONSTANT FINAL)
    Q_PROPERTY(QObject *nodeLines READ nodeLines CONSTANT FINAL)
    Q_PROPERTY(QObject *appRouting READ appRouting CONSTANT FINAL)

public:
    explicit LivePages(QObject *parent = nullptr);
    ~LivePages() override;

    QObject *proxiesPage();
    QObject *proxiesList();
    QObject *connections();
    QObject *logs();
    QObject *dashboard();
    QObject *dnsQuery();
    QObject *about();
    QObject *nodeLines();
    QObject *appRouting();

private:
    LiveState &live() const;
    QPointer<QObject> page, list, connectionList, logList, monitor, dns, aboutPage, lines, routing;
};

} // namespace vesk::screens
