/*
 * Builds an AppController over fakes for the core, the VPN lifecycle, the setup pipeline and the
 * dialogs, so that tests can script each answer and read back what the controller did. SetUp
 * registers the fakes in the global state, adds the profile and then builds the controller;
 * TearDown lets pending work end before it undoes this. The fakes are held by shared pointers,
 * which lets a test change their answers while the controller uses them. Delays go through
 * sleepFor and pass on the virtual clock, which run() hands to await.
 */
#pragma once

#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "models/common.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "shell/controller.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "support/virtual_clock.h"

#include <QStringList>

#include <deque>
#include <exception>
#include <memory>

namespace vesk::test {

// Builds a group whose members are all of type "ss"; an empty `now` is a group with no current
// member.
inline models::Group group(const QString &name, models::GroupType type, QStringList members, std::optional<QString> now)
{
    models::Group g;
    g.name = name;
    g.type = type;
    for (const QString &member : members) {
        models::Proxy p;
        p.name = member;
        p.type = QStringLiteral("ss");
        g.all.append(p);
    }
    g.now = std::move(now);
    return g;
}

// The core as the controller sees it, scripted per test; every call is recorded in order.
class FakeCore final : public ControllerCore {
public:
    // Entries are the call's name, with its arguments after a colon where they matter. Plain
    // queries such as isInit, coreAlive and getTraffic leave no entry, so they do not disturb
    // exact comparisons.
    QStringList calls;
    // Empty means that the setup worked; an error envelope here makes it fail.
    QString setupAnswer;
    std::chrono::milliseconds setupDelay{0};
    // Thrown by the setup instead of answering (a controller call that timed out, say).
    std::exception_ptr setupError;
    bool listening = true;
    // Answers isInit, while `alive` answers coreAlive. The two are independent, so a test has to
    // change the one that its controller path asks.
    bool running = true;
    bool alive = true;
    std::chrono::milliseconds shutdownDelay{0};
    // Answers of getProxiesGroups in turn; when they run out, `groups` is answered.
    std::deque<QList<models::Group>> groupAnswers;
    QList<models::Group> groups;
    // A text here is the core's refusal, and the groups then stay as they are.
    QString changeAnswer;
    // Groups whose pin the core does not take (URLTest, Fallback).
    QSet<QString> pinRefused;
    QString updateAnswer;
    bool tun = false;
    bool hotToggle = true;
    // Counts resetTraffic, which is not entered in `calls`.
    int resets = 0;

    Task<QString> setupConfig(models::SetupParams) override
    {
        calls << QStringLiteral("setupConfig");
        // With no delay there is no suspension here, so the setup runs to its answer in one go.
        if (setupDelay.count() > 0) {
            co_await sleepFor(setupDelay);
        }
        // Thrown after the delay and before the "done" entry, so a list with "setupConfig" but no
        // "setupConfig:done" means a setup that failed or is still waiting.
        if (setupError) {
            std::rethrow_exception(setupError);
        }
        calls << QStringLiteral("setupConfig:done");
        co_return setupAnswer;
    }
    void invalidateAppliedConfig() override { calls << QStringLiteral("invalidate"); }
    Task<bool> isInit() override { co_return running; }
    Task<bool> init() override
    {
        calls << QStringLiteral("init");
        co_return true;
    }
    Task<void> shutdown() override
    {
        calls << QStringLiteral("shutdown");
        if (shutdownDelay.count() > 0) {
            co_await sleepFor(shutdownDelay);
        }
    }
    Task<bool> startListener() override
    {
        calls << QStringLiteral("startListener");
        co_return listening;
    }
    Task<void> stopListener() override
    {
        calls << QStringLiteral("stopListener");
        co_return;
    }
    Task<QList<models::Group>> getProxiesGroups() override
    {
        calls << QStringLiteral("groups");
        if (!groupAnswers.empty()) {
            // Copied before pop_front destroys the element it comes from.
            QList<models::Group> next = groupAnswers.front();
            groupAnswers.pop_front();
            co_return next;
        }
        co_return groups;
    }
    Task<QString> changeProxy(QString g, QString proxy) override
    {
        // Group "G" and proxy "node-a" give "changeProxy:G=node-a".
        calls << QStringLiteral("changeProxy:") + g + QStringLiteral("=") + proxy;
        // A refused pin still answers with an empty text, as a success would. It shows only in
        // `now` keeping its old value when the groups are read again.
        if (changeAnswer.isEmpty() && !pinRefused.contains(g)) {
            for (models::Group &entry : groups) {
                if (entry.name == g) {
                    entry.now = proxy;
                }
            }
        }
        co_return changeAnswer;
    }
    Task<QString> updateConfig(models::UpdateParams params) override
    {
        calls << QStringLiteral("updateConfig:") + models::toJsonName(params.mode);
        co_return updateAnswer;
    }
    Task<bool> closeConnections() override
    {
        calls << QStringLiteral("closeConnections");
        co_return true;
    }
    Task<bool> flushDnsCache() override
    {
        calls << QStringLiteral("flushDns");
        co_return true;
    }
    Task<bool> coreAlive() override { co_return alive; }
    models::Traffic getTraffic() override { return models::Traffic::now(10, 20); }
    Task<models::Traffic> getTotalTraffic() override { co_return models::Traffic::now(100, 200); }
    void resetTraffic() override { ++resets; }
    Task<QList<models::ExternalProvider>> getExternalProviders() override
    {
        co_return QList<models::ExternalProvider>();
    }
    Task<std::optional<QString>> updateGeoDatabases() override
    {
        calls << QStringLiteral("updateGeo");
        co_return std::nullopt;
    }
    Task<int> refreshProviderHealthChecks() override
    {
        calls << QStringLiteral("healthChecks");
        co_return 1;
    }
    bool tunActive() override { return tun; }
    bool canHotToggleTun() override { return hotToggle; }
};

// Being started is the same as `start` having a value, so a test can make up a connected state by
// setting it directly.
class FakeLifecycle final : public VpnLifecycleInterface {
public:
    QStringList calls;
    std::optional<QDateTime> start;
    // When false, handleStart is recorded but leaves `start` empty, like a start that did not take
    // effect.
    bool startWorks = true;
    std::chrono::milliseconds stopDelay{0};

    void setStartTime(std::optional<QDateTime> time) override { start = std::move(time); }
    bool isStart() const override { return start.has_value(); }
    std::optional<QDateTime> startTime() const { return start; }
    Task<void> handleStart(std::optional<QList<UpdateTask>>) override
    {
        calls << QStringLiteral("handleStart");
        if (startWorks) {
            start = Clock::instance().now();
        }
        co_return;
    }
    Task<void> handleStop() override
    {
        calls << QStringLiteral("handleStop");
        // The call is recorded before the delay and `start` is cleared after it, so a hanging stop
        // still counts as started.
        if (stopDelay.count() > 0) {
            co_await sleepFor(stopDelay);
        }
        start.reset();
    }
};

// The running configuration the pipeline hands out; without "proxies" it has no real node.
class FakePipeline final : public SetupPipelineInterface {
public:
    Json config = Json{{"proxies", Json::array({Json{{"name", "node-a"}, {"type", "ss"}}})}};
    int calls = 0;

    Task<models::SetupParams> getSetupParams(const models::Config &, const models::ClashConfig &) override
    {
        ++calls;
        models::SetupParams params;
        // Takes the config as it is at this call, so a test can change it between two setups. The
        // arguments are ignored: changed settings do not show up in it.
        params.config = config;
        co_return params;
    }
    models::CoreState getCoreState(const models::Config &) override { return {}; }
};

class FakeDialogs final : public DialogInterface {
public:
    QStringList notices;
    QStringList messages;
    // The answer to every message dialog; by default the user agrees.
    std::optional<bool> answer = true;

    Task<std::optional<bool>> showMessage(const QString &message, std::optional<QString>, std::optional<QString>,
                                          bool) override
    {
        messages << message;
        co_return answer;
    }
    void showNotifier(const QString &text) override { notices << text; }
    Task<std::optional<QVariant>> showCommonDialog(const QUrl &, QVariantMap, bool) override { co_return std::nullopt; }
};

struct RecordedIssue {
    QString name;
    std::optional<QString> detail;
};

// A controller over fakes, with one current profile "p1" and English texts.
class ControllerFixture : public StateFixture {
protected:
    void SetUp() override
    {
        // The base comes first, then the fakes and the profile, and the controller last, so that
        // it finds them all in place.
        StateFixture::SetUp();
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        globalState().setVpnLifecycle(lifecycle);
        globalState().setSetupPipeline(pipeline);
        globalState().setDialogs(dialogs);
        updateConfig([](models::Config &config) {
            models::Profile p;
            p.id = QStringLiteral("p1");
            config.profiles = {p};
            config.currentProfileId = QStringLiteral("p1");
        });
        makeController();
    }

    // Two virtual minutes outlast the longest delays the tests script, such as a setup of 90 s.
    void TearDown() override
    {
        // Work still waiting on timers (polls, hung stops, abandoned connects) ends before the controller goes.
        clock.advance(std::chrono::minutes(2));
        drainEvents();
        controller.reset();
        // The global state would otherwise keep handing out this test's fakes after the test.
        globalState().setVpnLifecycle(nullptr);
        globalState().setSetupPipeline(nullptr);
        globalState().setDialogs(nullptr);
    }

    // hooks() is virtual and this is called from SetUp, not from a constructor, so a derived
    // fixture's own hooks are used.
    void makeController() { controller = std::make_unique<AppController>(c, core, hooks(), globalState()); }

    virtual ControllerHooks hooks()
    {
        ControllerHooks h;
        h.reportIssue = [this](const QString &name, const std::optional<QString> &detail) {
            issues.push_back({name, detail});
        };
        // Reads the fake at each call, so the controller sees a start or stop at once.
        h.startTime = [this] { return lifecycle->start; };
        h.closeWindow = [this] { exitSteps << QStringLiteral("closeWindow"); };
        return h;
    }

    // Waits for the task with the virtual clock, so a delay of 90 s costs no real time.
    template <typename T> T run(Task<T> task) { return await(std::move(task), &clock); }
    void run(Task<void> task) { await(std::move(task), &clock); }

    std::optional<models::Profile> current()
    {
        for (const models::Profile &p : globalState().config().profiles) {
            if (p.id == QStringLiteral("p1")) {
                return p;
            }
        }
        return std::nullopt;
    }
    void setSelected(models::TextMap selected)
    {
        // Needs the profile that SetUp put first in the list; the index is not checked.
        updateConfig([&](models::Config &config) { config.profiles[0].selectedMap = selected; });
    }

    VirtualClock clock;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>();
    std::shared_ptr<FakePipeline> pipeline = std::make_shared<FakePipeline>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::vector<RecordedIssue> issues;
    QStringList exitSteps;
    // Declared last and therefore destroyed first, while the fakes and lists its hooks reach
    // through `this` still exist.
    std::unique_ptr<AppController> controller;
};

} // namespace vesk::test
