/*
 * Shared base for the proxies tests: a state container with one profile, a virtual clock, a
 * favourites store and two doubles. RecordingController logs what a page asks for, and
 * ScriptedFetcher stands in for the core's measuring, logging requests and answering them after a
 * virtual delay. Tests put groups and choices into the state, let the code under test act, then
 * read the logs or the stored delays.
 */
#pragma once

#include "app/state/groups_support.h"
#include "app/state/state_fixture.h"
#include "core/delay_test.h"
#include "platform/secure_store_fake.h"
#include "state/app_state_providers.h"
#include "state/node_favorites.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/views/proxies/proxies_controller.h"

#include <QHash>
#include <QSet>

#include <map>

namespace vesk::test {

inline const QString kTestUrl = QStringLiteral("https://test.example/generate_204");

// Records what the pages ask of the shell's controller; profile writes go to the state as the real one does.
class RecordingController : public StateProxiesController {
public:
    explicit RecordingController(ProviderContainer *state) : StateProxiesController(state) {}
    // Does not call the base, so no switch is held back or sent; choosing A in Proxy is logged as
    // Proxy=A.
    void changeProxyDebounce(const QString &group, const QString &proxy) override
    {
        switches << group + QStringLiteral("=") + proxy;
    }
    // Gives autoTestAnswer without measuring, and logs the group last set through
    // updateCurrentGroupName, which is empty if there was none.
    Task<bool> testCurrentGroupNodes() override
    {
        autoTests << currentGroup();
        co_return autoTestAnswer;
    }
    void showNotifier(const QString &text) override { notices << text; }
    void openProxyChain() override { ++chainOpened; }
    QString currentGroup() const { return groupName; }
    void updateCurrentGroupName(const QString &name) override
    {
        groupName = name;
        StateProxiesController::updateCurrentGroupName(name);
    }

    QStringList switches;
    QStringList autoTests;
    QStringList notices;
    bool autoTestAnswer = true;
    int chainOpened = 0;

private:
    QString groupName;
};

// A fetcher whose answers the test releases: each request waits until answered, so the test sees what is in
// flight.
class ScriptedFetcher {
public:
    struct Request {
        QString url;
        QString name;
        int timeoutMs = 0;
    };

    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive the testers built from it.
    DelayFetcher fetcher()
    {
        return [this](QString url, QString name, int timeoutMs) -> Task<models::Delay> {
            requests.push_back({url, name, timeoutMs});
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            if (auto it = instant.find(name); it != instant.end()) {
                --inFlight;
                co_return models::Delay{name, url, it->second};
            }
            co_await sleepFor(std::chrono::milliseconds(latencyMs));
            --inFlight;
            // Looked up after the wait, so an answer changed while the request is in flight still
            // counts; a name without an entry gets 100.
            co_return models::Delay{name, url, answers.value(name, 100)};
        };
    }

    QList<Request> requests;
    QHash<QString, qint64> answers;
    std::map<QString, qint64> instant;
    int latencyMs = 50;
    int inFlight = 0;
    int maxInFlight = 0;
};

// Groups, a profile with choices, the test URL and a favourites store of its own.
class ProxiesFixture : public StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        NodeFavoritesStore::setInstance(&favorites);
        updateConfig([](models::Config &config) {
            config.appSetting.testUrl = kTestUrl;
            config.profiles = {profile(QStringLiteral("p1"))};
            config.currentProfileId = QStringLiteral("p1");
        });
    }
    void TearDown() override
    {
        // The global store pointer is cleared before favorites is destroyed with the fixture;
        // otherwise it would dangle into the next test.
        NodeFavoritesStore::setInstance(nullptr);
        StateFixture::TearDown();
    }

    void setGroups(const QList<models::Group> &groups) { notifier(groupsProvider).setValue(groups); }
    void choose(const QString &group, const QString &node)
    {
        notifier(profilesProvider).updateProfile(QStringLiteral("p1"), [&](const models::Profile &p) {
            models::Profile next = p;
            next.selectedMap.insert(group, node);
            return next;
        });
    }
    // Empty means untested, 0 running, -1 failed, and a positive value is milliseconds. A delay
    // stored under another URL does not show here.
    std::optional<int> stored(const QString &name)
    {
        return c.read(storedDelayProvider(StoredDelayKey{kTestUrl, name}));
    }
    void favorite(const QString &name) { await(favorites.toggle(QStringLiteral("p1"), name), &clock); }

    VirtualClock clock;
    platform::FakeSecureStore secure;
    // The order of these members matters: preferences points to secure and favorites to
    // preferences, and members are destroyed in reverse.
    Preferences preferences{testHome() + QStringLiteral("/prefs.json"), &secure};
    NodeFavoritesStore favorites{&preferences};
    RecordingController controller{&c};
};

} // namespace vesk::test
