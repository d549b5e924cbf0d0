#pragma once

// The providers through which screens, the controller and services read and change the application state.
//
// `appStateProvider` owns the one `AppState` record; every change goes through `AppStateNotifier::updateState`,
// which also mirrors the new record into the global state. Beside it stands one small notifier per field: watching
// it rebuilds only when that field changes. A field notifier keeps no data of its own, so dropping and re-creating
// it loses nothing.

#include "models/app_state.h"
#include "models/core.h"
#include "state/provider_container.h"

#include <QString>

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>

namespace vesk {

class AppStateNotifier final : public Notifier<models::AppState> {
public:
    models::AppState build() override;
    // Applies `update` to the current record and publishes the result as it is: nothing is compared or merged, so
    // two writes in a row each start from the record the previous one left.
    void updateState(const std::function<models::AppState(const models::AppState &)> &update);

protected:
    bool updateShouldNotify(const models::AppState &, const models::AppState &) const override { return true; }
};

extern const NotifierProvider<AppStateNotifier> appStateProvider;

namespace detail {

// Lists and maps of the state compare by the identity of the collection behind them: a writer that changes one
// stores a new collection, and nobody pays for comparing thousands of entries on every change of the record. Texts
// compare by value: two empty texts never share storage, so by identity the search text would change with every
// change of the record, and with it everything that watches it.
template <class T> bool sameStateField(const T &a, const T &b)
{
    if constexpr (!std::is_same_v<T, QString> && requires { a.isSharedWith(b); }) {
        return a.isSharedWith(b);
    } else {
        return a == b;
    }
}

template <class T> struct StateFieldView {
    T value;
    bool operator==(const StateFieldView &other) const { return sameStateField(value, other.value); }
};

} // namespace detail

// A notifier whose state is one field of the current `AppState`.
template <class T, T models::AppState::*Field> class AppStateField : public Notifier<T> {
public:
    T build() override
    {
        return this->ref()
            .watch(appStateProvider.select(
                [](const models::AppState &state) { return detail::StateFieldView<T>{state.*Field}; }))
            .value;
    }

protected:
    bool updateShouldNotify(const T &previous, const T &next) const override
    {
        return !detail::sameStateField(previous, next);
    }

    // Copies the current record with `value` in this field.
    void replace(T value)
    {
        this->ref().read(appStateProvider.notifier()).updateState([&value](const models::AppState &state) {
            models::AppState next = state;
            next.*Field = std::move(value);
            return next;
        });
    }
};

// A field notifier with the `value` setter.
template <class T, T models::AppState::*Field> class AppStateFieldSetter : public AppStateField<T, Field> {
public:
    void setValue(T value) { this->replace(std::move(value)); }
};

class AppBrightness final
    : public AppStateFieldSetter<std::optional<models::Brightness>, &models::AppState::brightness> {};
class BackBlock final : public AppStateFieldSetter<bool, &models::AppState::backBlock> {};
class CurrentPageLabel final : public AppStateFieldSetter<models::PageLabel, &models::AppState::pageLabel> {};
class Groups final : public AppStateFieldSetter<QList<models::Group>, &models::AppState::groups> {};
class Init final : public AppStateFieldSetter<bool, &models::AppState::isInit> {};
class LocalIp final : public AppStateFieldSetter<std::optional<QString>, &models::AppState::localIp> {};
class ProxiesQuery final : public AppStateFieldSetter<QString, &models::AppState::proxiesQuery> {};
class RealTunEnable final : public AppStateFieldSetter<bool, &models::AppState::realTunEnable> {};
class ViewSize final : public AppStateFieldSetter<models::ViewSize, &models::AppState::viewSize> {};

class CheckIpNum final : public AppStateFieldSetter<int, &models::AppState::checkIpNum> {
public:
    // Raises the counter by one and returns the new value.
    int add();
};

class SortNum final : public AppStateFieldSetter<int, &models::AppState::sortNum> {
public:
    int add();
};

class RunTime final : public AppStateFieldSetter<std::optional<qint64>, &models::AppState::runTime> {
public:
    // Whether a connection is up.
    bool isStart() { return state().has_value(); }
};

class Providers final : public AppStateFieldSetter<QList<models::ExternalProvider>, &models::AppState::providers> {
public:
    // Replaces the entry with the provider's name; never adds one.
    void setProvider(const std::optional<models::ExternalProvider> &provider);
};

class DelayDataSource final : public AppStateFieldSetter<models::DelayMap, &models::AppState::delayMap> {
public:
    // Stores a test result (0 before the test, the measured milliseconds or −1 after) under its URL and node name,
    // unless that value is stored already.
    void setDelay(const models::Delay &delay);
};

// The entry of the delay store for one node under one test URL.
struct StoredDelayKey {
    QString url;
    QString name;
    bool operator<(const StoredDelayKey &other) const { return std::tie(url, name) < std::tie(other.url, other.name); }
    bool operator==(const StoredDelayKey &) const = default;
};

// The delay stored for a node under a test URL; none when never tested. Watching this entry instead of the whole
// store keeps a result for one node from reaching the watchers of every other node: only the members of the entries
// that a change of the store touched are rebuilt, however the store was changed.
extern const ProviderFamily<std::optional<int>, StoredDelayKey> storedDelayProvider;

// The operating system's major version; fixed for the process, so it has no setter.
class Version final : public AppStateField<int, &models::AppState::version> {};

extern const NotifierProvider<AppBrightness> appBrightnessProvider;
extern const NotifierProvider<BackBlock> backBlockProvider;
extern const NotifierProvider<CheckIpNum> checkIpNumProvider;
extern const NotifierProvider<CurrentPageLabel> currentPageLabelProvider;
extern const NotifierProvider<DelayDataSource> delayDataSourceProvider;
extern const NotifierProvider<Groups> groupsProvider;
extern const NotifierProvider<Init> initProvider;
extern const NotifierProvider<LocalIp> localIpProvider;
extern const NotifierProvider<Providers> providersProvider;
extern const NotifierProvider<ProxiesQuery> proxiesQueryProvider;
extern const NotifierProvider<RealTunEnable> realTunEnableProvider;
extern const NotifierProvider<RunTime> runTimeProvider;
// A core that crashed while the client was connected is being started again: no core runs meanwhile, so the
// connection that the run time reports does not hold until it is back.
extern const StateProvider<bool> coreRecoveringProvider;
extern const NotifierProvider<SortNum> sortNumProvider;
extern const NotifierProvider<Version> versionProvider;
extern const NotifierProvider<ViewSize> viewSizeProvider;

// The width of the main view; 0 before the first layout.
extern const Provider<double> viewWidthProvider;

// The layout class of that width: mobile up to 600, laptop up to 840, desktop above. The record knows the thresholds;
// the width is watched so that only a change of it recomputes the class.
extern const Provider<models::ViewMode> viewModeProvider;

extern const Provider<bool> isMobileViewProvider;

} // namespace vesk
