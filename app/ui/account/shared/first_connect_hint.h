#pragma once

#include "state/provider_container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {
class PreferencesStore;
}

namespace vesk::account {

// Whether the "tap here to connect" bubble shows over the connect button: only until the user has connected once
// or tapped it away, which is remembered for good.
class FirstConnectHintModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged FINAL)

public:
    static constexpr auto doneKey = "first_connect_hint_done_v1";
    using StoreSource = std::function<PreferencesStore *()>;

    explicit FirstConnectHintModel(QObject *parent = nullptr);
    FirstConnectHintModel(ProviderContainer &container, StoreSource store, QObject *parent = nullptr);

    bool shown() const { return visible; }
    // Tapping the bubble; also what connecting does.
    Q_INVOKABLE void dismiss();

signals:
    void shownChanged();

private:
    void start();
    void load();

    ProviderContainer *container = nullptr;
    StoreSource store;
    ProviderSubscription runTimeWatch;
    bool visible = false;
};

} // namespace vesk::account
