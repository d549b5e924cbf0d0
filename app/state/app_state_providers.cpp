#include "state/app_state_providers.h"

#include "state/global_state.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vesk {

models::AppState AppStateNotifier::build()
{
    // Start-up (GlobalState::initApp) created the record before anything reads the state.
    return globalState().appState();
}

void AppStateNotifier::updateState(const std::function<models::AppState(const models::AppState &)> &update)
{
    // state() first runs a rebuild that may be pending, so the update applies to the latest record.
    models::AppState next = update(state());
    setState(next);
    globalState().setAppState(std::move(next));
}

int CheckIpNum::add()
{
    const int next = state() + 1;
    setValue(next);
    return next;
}

int SortNum::add()
{
    const int next = state() + 1;
    setValue(next);
    return next;
}

void Providers::setProvider(const std::optional<models::ExternalProvider> &provider)
{
    if (!provider)
        return;
    const QList<models::ExternalProvider> &current = state();
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current[i].name == provider->name) {
            QList<models::ExternalProvider> next = current;
            next[i] = *provider;
            setValue(std::move(next));
            return;
        }
    }
}

void DelayDataSource::setDelay(const models::Delay &delay)
{
    // Delays are milliseconds; anything beyond an int is no real measurement but must not wrap into a wrong one.
    std::optional<int> value;
    if (delay.value)
        value = int(std::clamp<qint64>(*delay.value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));

    const models::DelayMap &current = state();
    std::optional<int> stored;
    if (auto byUrl = current.constFind(delay.url); byUrl != current.cend())
        stored = byUrl->value(delay.name);
    if (stored == value)
        return;

    // A new outer map (watchers compare it by identity); the untouched inner maps stay shared, and the changed one
    // shares all but the path to the entry.
    models::DelayMap next = current;
    next[delay.url].insert(delay.name, value);
    setValue(std::move(next));
}

namespace {

// Calls `visit(url, name)` for every entry that differs between two stores, skipping what they share; `visit`
// returns whether to go on.
template <class F> void forEachChangedEntry(const models::DelayMap &before, const models::DelayMap &after, F &&visit)
{
    auto compare = [&](const QString &url, const models::DelayEntries &was, const models::DelayEntries &is) {
        return was.forEachDifference(is, [&](const QString &name) { return visit(url, name); });
    };
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!compare(it.key(), before.value(it.key()), it.value()))
            return;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()) && !compare(it.key(), it.value(), {}))
            return;
    }
}

// Keeps the entry members in step with the store. One listener sees every new store, whoever wrote it, and sends
// only the members of the changed entries to rebuild; the members watch this provider, so it lives as long as any
// of them does.
const Provider<bool> storedDelayTrackerProvider{[](Ref &ref) {
    ref.listen(delayDataSourceProvider,
               [&container = ref.container()](const models::DelayMap *before, const models::DelayMap &after) {
                   if (!before)
                       return;
                   // A store emptied or replaced as a whole (a profile change, a network change) touches so many
                   // entries that rebuilding every member is cheaper than looking each one up.
                   constexpr std::size_t oneByOneLimit = 64;
                   std::vector<StoredDelayKey> changed;
                   bool many = false;
                   forEachChangedEntry(*before, after, [&](const QString &url, const QString &name) {
                       many = changed.size() == oneByOneLimit;
                       if (!many)
                           changed.push_back(StoredDelayKey{url, name});
                       return !many;
                   });
                   if (many) {
                       container.invalidate(storedDelayProvider);
                       return;
                   }
                   for (const StoredDelayKey &key : changed)
                       container.invalidate(storedDelayProvider(key));
               });
    return true;
}};

} // namespace

const ProviderFamily<std::optional<int>, StoredDelayKey> storedDelayProvider{
    [](Ref &ref, const StoredDelayKey &key) -> std::optional<int> {
        ref.watch(storedDelayTrackerProvider);
        // Read, not watched: the tracker rebuilds this member when its entry changes.
        const models::DelayMap &store = ref.read(delayDataSourceProvider);
        const auto byUrl = store.constFind(key.url);
        return byUrl == store.cend() ? std::nullopt : byUrl->value(key.name);
    }};

const NotifierProvider<AppStateNotifier> appStateProvider{Lifetime::KeepAlive};

const NotifierProvider<AppBrightness> appBrightnessProvider{Lifetime::AutoDispose};

const NotifierProvider<BackBlock> backBlockProvider{Lifetime::AutoDispose};

const NotifierProvider<CheckIpNum> checkIpNumProvider{Lifetime::AutoDispose};

const NotifierProvider<CurrentPageLabel> currentPageLabelProvider{Lifetime::AutoDispose};

const NotifierProvider<DelayDataSource> delayDataSourceProvider{Lifetime::AutoDispose};

const NotifierProvider<Groups> groupsProvider{Lifetime::AutoDispose};

const NotifierProvider<Init> initProvider{Lifetime::AutoDispose};

const NotifierProvider<LocalIp> localIpProvider{Lifetime::AutoDispose};

const NotifierProvider<Providers> providersProvider{Lifetime::AutoDispose};

const NotifierProvider<ProxiesQuery> proxiesQueryProvider{Lifetime::AutoDispose};

const NotifierProvider<RealTunEnable> realTunEnableProvider{Lifetime::AutoDispose};

const NotifierProvider<RunTime> runTimeProvider{Lifetime::AutoDispose};

const StateProvider<bool> coreRecoveringProvider{false};

const NotifierProvider<SortNum> sortNumProvider{Lifetime::AutoDispose};

const NotifierProvider<Version> versionProvider{Lifetime::AutoDispose};

const NotifierProvider<ViewSize> viewSizeProvider{Lifetime::AutoDispose};

const Provider<double> viewWidthProvider{[](Ref &ref) {
    return ref.watch(viewSizeProvider.select([](const models::ViewSize &size) { return size.width; }));
}};

const Provider<models::ViewMode> viewModeProvider{[](Ref &ref) {
    ref.watch(viewWidthProvider);
    return ref.read(appStateProvider).viewMode();
}};

const Provider<bool> isMobileViewProvider{
    [](Ref &ref) { return ref.watch(viewModeProvider) == models::ViewMode::mobile; }};

} // namespace vesk
