/*
 * Provides the state, the scripted subscription pool and the port set that the import tests run
 * against. An import calls the lambdas from ports(), which note each call in a list and answer
 * from fields that a test sets beforehand. Subscription files live in a map, and the waits of the
 * download and the apply pass on the virtual clock, so a test moves time itself. The notifier's
 * tests reach the ports through setProfileImportPorts, while the service's tests hand them to the
 * constructor.
 */
#pragma once

#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/profile/services/profile_import_service.h"

#include "app/state/groups_support.h"
#include "app/state/state_fixture.h"
#include "core/network_transition_gate.h"
#include "runtime/exceptions.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "support/virtual_clock.h"

#include <QMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account::test {

using namespace std::chrono_literals;
using namespace vesk::test;

inline const QString kRealConfig = QStringLiteral(
    "proxies:\n  - {name: HK, type: ss, server: 1.2.3.4, port: 443, cipher: aes-128-gcm, password: x}\n");
inline const QString kSubUrl = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=abc");

// A pool whose race the test scripts.
class FakePool : public SubscriptionPoolAccess {
public:
    void adoptSubscription(const QString &url) override { adopted << url; }
    // True once either outcome is scripted; a new pool has neither, so the import goes on to the
    // direct download. raceDownload dereferences winner, so without a raceError it may only be
    // awaited when a winner is set.
    bool hasUrls() const override { return winner.has_value() || raceError != nullptr; }
    Task<PoolWinner> raceDownload(QString) override
    {
        ++races;
        // Checked first, so a scripted error beats a winner when both are set.
        if (raceError)
            std::rethrow_exception(raceError);
        co_return *winner;
    }
    void reportContentInvalid(const QString &url) override { invalid << url; }

    std::optional<PoolWinner> winner;
    std::exception_ptr raceError;
    QStringList adopted;
    QStringList invalid;
    int races = 0;
};

// Profiles in the state, files in memory, and every peer of the import a recording fake.
class ImportFixture : public StateFixture {
protected:
    // Leaves two profiles: "local", which has no URL, and "old", which has one and is current. The
    // settings of "old" are chosen so that a test can recognise them on a new profile that took
    // them over.
    void SetUp() override
    {
        StateFixture::SetUp();
        models::Profile local = profile(QStringLiteral("local"), QStringLiteral("Mine"));
        models::Profile old = profile(QStringLiteral("old"), QStringLiteral("Old"));
        old.url = QStringLiteral("https://old.example/sub");
        old.autoUpdate = false;
        old.autoUpdateDuration = std::chrono::hours(3);
        old.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
        updateConfig([&](models::Config &config) {
            config.profiles = {local, old};
            config.currentProfileId = old.id;
        });
        setProfileImportPorts(ports());
    }
    void TearDown() override
    {
        // The ports hold lambdas that capture this fixture, so they are taken out before it is
        // torn down.
        setProfileImportPorts({});
        StateFixture::TearDown();
    }

    // The lambdas read the fixture's fields when they are called, so a test may change a field
    // after the ports were built, even in the middle of an import. The coroutine lambdas reach the
    // fixture through their closure, so the returned object or its copy must outlive the tasks it
    // starts.
    ProfileImportPorts ports()
    {
        ProfileImportPorts p;
        p.pool = [this]() -> Task<std::shared_ptr<SubscriptionPoolAccess>> { co_return pool; };
        p.downloadSubscription = [this](QString url, bool, std::optional<qint64>,
                                        std::optional<QString>) -> Task<models::Profile> {
            // Noted before the wait, so attempts that later fail or run out of time are counted
            // too.
            downloads << url;
            co_await sleepFor(downloadTakes);
            // Looked up after the wait, so a failing download also takes downloadTakes. An entry
            // that is present is rethrown as it is and must not hold a null pointer.
            if (auto it = downloadErrors.find(url); it != downloadErrors.end())
                std::rethrow_exception(it.value());
            // The counter gives each download its own number, 1001 for the first, so that profiles
            // made in one test can be told apart.
            models::Profile made = models::Profile::normal(url, 1000 + ++made_);
            files.insert(fileOf(made), content);
            made.label = QStringLiteral("Sub");
            co_return made;
        };
        p.mirrorOnOrigins = [this](const QString &, const QStringList &) { return mirrors; };
        p.reachableOrigins = [] { return QStringList{QStringLiteral("https://a.example")}; };
        p.preferEncrypt = [this] { return preferEncrypt; };
        p.apiProxyUrl = [] { return QString(); };
        p.getSubscriptionSmart = [this](std::optional<QString> token, bool, bool) -> Task<EncryptedSubscriptionAnswer> {
            // An absent token is noted as "<login>", which lets a test see the order of the login
            // attempt and the URL token attempt.
            tokens << token.value_or(QStringLiteral("<login>"));
            co_return encrypted;
        };
        p.profileFile = [](const models::Profile &profile) { return fileOf(profile); };
        p.readProfileText = [this](QString path) -> Task<QString> {
            if (!files.contains(path))
                throw std::runtime_error("FileSystemException: missing");
            co_return files.value(path);
        };
        p.writeProfileText = [this](QString path, QString text) -> Task<void> {
            if (writesFail)
                throw std::runtime_error("FileSystemException: disk full");
            files.insert(path, text);
            co_return;
        };
        p.applyProfile = [this]() -> Task<void> {
            // Notes which profile is current when the apply starts; a service that applied before
            // switching would show the old id here.
            applied << c.read(currentProfileIdProvider).value_or(QString());
            co_await sleepFor(applyTakes);
            if (applyError)
                std::rethrow_exception(applyError);
            // Filled groups tell the import that the apply took effect. If they stayed empty, it
            // would apply once more five seconds later.
            notifier(groupsProvider).setValue({group(QStringLiteral("Proxy"), {QStringLiteral("HK")})});
        };
        p.setApplyingImport = [this](bool on) { flags << on; };
        p.clearEffect = [this](QString id) -> Task<void> {
            cleared << id;
            co_return;
        };
        p.inheritFavorites = [this](std::optional<QString> from, QString to) -> Task<void> {
            favourites << from.value_or(QStringLiteral("<none>")) + QStringLiteral("->") + to;
            if (duringFavourites)
                duringFavourites();
            co_return;
        };
        p.reportIssue = [this](const QString &issue, const QString &detail) { issues << issue + ":" + detail; };
        p.gate = &gate;
        return p;
    }

    static QString fileOf(const models::Profile &profile) { return QStringLiteral("mem:") + profile.id; }
    QStringList profileIds()
    {
        QStringList ids;
        for (const models::Profile &p : c.read(profilesProvider))
            ids << p.id;
        return ids;
    }
    std::optional<QString> currentId() { return c.read(currentProfileIdProvider); }

    VirtualClock clock;
    NetworkTransitionGate gate;
    std::shared_ptr<FakePool> pool = std::make_shared<FakePool>();
    QMap<QString, QString> files;
    QMap<QString, std::exception_ptr> downloadErrors;
    QString content = kRealConfig;
    QStringList mirrors;
    QStringList downloads;
    QStringList tokens;
    QStringList applied;
    QStringList cleared;
    QStringList favourites;
    QStringList issues;
    QList<bool> flags;
    EncryptedSubscriptionAnswer encrypted;
    std::exception_ptr applyError;
    std::function<void()> duringFavourites;
    bool preferEncrypt = false;
    bool writesFail = false;
    std::chrono::milliseconds downloadTakes{100};
    std::chrono::milliseconds applyTakes{100};
    int made_ = 0;
};

} // namespace vesk::account::test
