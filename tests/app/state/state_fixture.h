#pragma once

#include "models/app_state.h"
#include "models/config.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/provider_container.h"

#include <gtest/gtest.h>

#include <list>
#include <utility>
#include <vector>

namespace vesk::test {

// A fresh container over a fresh application state and configuration in the process's global state, as start-up
// leaves them.
class StateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setConfig(models::Config{});
    }

    // Changes the configuration as every writer does: through the root notifier.
    template <class F> void updateConfig(F &&update)
    {
        notifier(appConfigProvider).updateConfig([&](const models::Config &config) {
            models::Config next = config;
            update(next);
            return next;
        });
    }

    template <class N> N &notifier(const NotifierProvider<N> &provider) { return c.read(provider.notifier()); }

    // Counts the notifications of a provider (or selection) for as long as the fixture lives.
    template <class Source> int &count(const Source &source)
    {
        counters.push_back(0);
        int &counter = counters.back();
        subscriptions.push_back(c.listen(source, [&counter] { ++counter; }));
        return counter;
    }

    ProviderContainer c;
    std::list<int> counters;
    std::vector<ProviderSubscription> subscriptions;
};

inline models::Profile profile(const QString &id, std::optional<QString> label = std::nullopt)
{
    models::Profile p;
    p.id = id;
    p.label = std::move(label);
    return p;
}

} // namespace vesk::test
