#include "providers/app_state_providers.h"

#include "state.h"

#include <algorithm>
#include <limits>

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
    if (auto byUrl = current.constFind(delay.url); byUrl != current.cend()) {
        if (auto entry = byUrl->constFind(delay.name); entry != byUrl->cend())
            stored = *entry;
    }
    if (stored == value)
        return;

    // A new outer map (watchers compare it by identity); the untouched inner maps stay shared.
    models::DelayMap next = current;
    next[delay.url].insert(delay.name, value);
    setValue(std::move(next));
}

} // namespace vesk
