/*
 * Follows a user's edit of the proxy chain through ProxyChainNotifier: the state changes, the
 * encrypted file is saved, the configuration is rebuilt, the groups are read again and a group is
 * switched to or away from the chain. The fixture supplies a store on a temporary file, a
 * controller that records its calls, and group lists set by hand in place of the core's. Other
 * tests cover when a missing node is reported, a file that cannot be opened, and sign-out. The
 * last part checks that the live environment hands a failed rebuild to the application's
 * controller.
 */
#include "account/features/proxy_chain/proxy_chain_notifier.h"

#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "app/state/groups_support.h"
#include "app/state/state_fixture.h"
#include "platform/secure_store_fake.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/shell_interfaces.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vesk::account {
namespace {

using test::await;
using test::group;
using testing::ElementsAre;
using testing::HasSubstr;

const QString chainProxy = proxy_chain::chainProxyName;

// Writes each call down in order, so a test can check both which steps a commit took and where it
// stopped. A proxy change is recorded as "group -> proxy".
class RecordingController final : public ProxyChainController {
public:
    Task<void> setupClashConfig() override
    {
        calls << QStringLiteral("setup");
        // The call is recorded before the throw, so a failed rebuild still shows as "setup" in the
        // list.
        if (failSetup) {
            throw std::runtime_error("core refused");
        }
        co_return;
    }
    Task<void> updateGroups() override
    {
        calls << QStringLiteral("groups");
        // Stands for the core's answer after a rebuild: the hook sets new groups here, before the
        // notifier goes on to choose a proxy.
        if (afterRebuild) {
            afterRebuild();
        }
        co_return;
    }
    Task<bool> changeProxy(QString group, QString proxy) override
    {
        calls << group + QStringLiteral(" -> ") + proxy;
        co_return true;
    }

    QStringList calls;
    bool failSetup = false;
    std::function<void()> afterRebuild;
};

// A separate secure store and key file make a separate key, which the locked-file test uses to
// play another installation. The preference hook does nothing, so no stored preference is touched.
ProfileKey::Hooks keyHooks(platform::FakeSecureStore &secure, const QString &keyFile)
{
    ProfileKey::Hooks hooks;
    hooks.secureStore = &secure;
    hooks.keyFilePath = keyFile;
    hooks.removeLegacyPreference = [](const QString &) {};
    return hooks;
}

Json socks(const char *name)
{
    return Json{{"name", name}, {"type", "socks5"}, {"server", "1.2.3.4"}, {"port", 1080}};
}

class ChainNotifier : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        // This state is process-wide and not part of the container, so it needs its own reset here
        // and in TearDown.
        ProxyChainLastBuild::instance().set(ProxyChainBuild::notActive);
        auto environment = std::make_shared<ProxyChainEnvironment>();
        // Each store opens the same path with the same key, so what one writes another can read.
        environment->makeStore = [this] {
            return std::make_shared<ProxyChainStore>(path, std::make_shared<EncryptedProfileFiles>(&key));
        };
        // Asked for at each call, so a test can take the controller away midway by clearing
        // withController.
        environment->controller = [this]() -> ProxyChainController * { return withController ? &controller : nullptr; };
        // Has to be in place before a test first reads proxyChainProvider, whose notifier takes
        // its store and controller from here.
        c.read(proxyChainEnvironmentProvider.notifier()).setState(environment);
        setGroups(
            {group(QStringLiteral("Proxy"), {QStringLiteral("HK"), QStringLiteral("JP"), QStringLiteral("DIRECT")}),
             group(QStringLiteral("GLOBAL"), {QStringLiteral("Proxy"), QStringLiteral("HK")})});
        // Drops what the setup itself logged, so log() holds the test's own messages.
        test::clearCapturedQtMessages();
    }
    void TearDown() override
    {
        ProxyChainLastBuild::instance().set(ProxyChainBuild::notActive);
        StateFixture::TearDown();
    }

    void setGroups(const QList<models::Group> &groups) { notifier(groupsProvider).setValue(groups); }
    // Waits for the first load, so edits do not run into it. A test that needs an existing file
    // must write it before calling this.
    ProxyChainNotifier &chainNotifier()
    {
        ProxyChainNotifier &n = c.read(proxyChainProvider.notifier());
        await(n.firstLoad(), &clock);
        return n;
    }
    const ProxyChainData &data() { return c.read(proxyChainProvider); }
    std::optional<ProxyChainIssue> issue() { return c.read(proxyChainIssueProvider); }
    QStringList ownNames()
    {
        QStringList names;
        for (const Json &node : data().nodes) {
            names << QString::fromStdString(node.value("name", std::string()));
        }
        return names;
    }
    // Reads through a new store, so the result comes from the file and not from what the notifier
    // holds in memory.
    ProxyChainData stored()
    {
        ProxyChainStore reader(path, std::make_shared<EncryptedProfileFiles>(&key));
        return await(reader.readOnce(), &clock);
    }
    QString log() { return test::capturedQtMessages().join(u'\n'); }

    test::VirtualClock clock;
    QTemporaryDir dir;
    // Members are initialised in declaration order: path and key use dir, and key also uses
    // secure, so those two must stay above them.
    QString path = dir.filePath(QStringLiteral("proxy_chain.json"));
    platform::FakeSecureStore secure;
    ProfileKey key{keyHooks(secure, dir.filePath(QStringLiteral(".k")))};
    RecordingController controller;
    bool withController = true;
};

TEST(ProxyChainFunctions, NodeNamesTargetsAndIssues)
{
    models::Group proxyGroup = group(QStringLiteral("Proxy"), {QStringLiteral("HK"), QStringLiteral("Auto")});
    // The type marks this member as a group rather than a node, so it must not be offered as one.
    proxyGroup.all[1].type = QStringLiteral("URLTest");
    proxyGroup.all << models::Proxy{chainProxy, QStringLiteral("Socks5"), std::nullopt}
                   << models::Proxy{QStringLiteral("__vesk_api_fallback__"), QStringLiteral("Http"), std::nullopt};
    models::Group global = group(QStringLiteral("GLOBAL"), {QStringLiteral("Proxy")});
    global.all[0].type = QStringLiteral("Selector");
    const QList<models::Group> groups = {proxyGroup,
                                         group(QStringLiteral("Hidden"), {QStringLiteral("JP"), QStringLiteral("HK")},
                                               models::GroupType::Selector, std::nullopt, true),
                                         global};
    // HK is in two groups but listed once, and JP counts although its group is hidden. Nested
    // groups, the chain proxy and the fallback entry drop out.
    EXPECT_EQ(subscriptionNodeNames(groups), (QStringList{QStringLiteral("HK"), QStringLiteral("JP")}));
    // Rule mode leaves out GLOBAL and the hidden group; global mode takes GLOBAL alone.
    EXPECT_EQ(test::namesOf(chainTargetGroups(groups, models::Mode::rule)), QStringList{QStringLiteral("Proxy")});
    EXPECT_EQ(test::namesOf(chainTargetGroups(groups, models::Mode::global)), QStringList{QStringLiteral("GLOBAL")});

    ProxyChainData data;
    data.nodes = Json::array({socks("Mine")});
    data.entryName = QStringLiteral("Gone");
    data.exitName = QStringLiteral("Mine");
    const std::set<QString> names = {QStringLiteral("HK")};
    // The fields are the missing entry, the missing exit and the exit found only in a provider.
    // Mine is not in the name list, but as an own node it counts as present.
    EXPECT_EQ(detectProxyChainIssue(data, names, ProxyChainBuild::built),
              (ProxyChainIssue{QStringLiteral("Gone"), QString(), QString()}));
    EXPECT_EQ(detectProxyChainIssue(data, {}, ProxyChainBuild::built), std::nullopt) << "core not running";
    // The injector's outcome is enough for this one, so it is reported even without a node list.
    EXPECT_EQ(detectProxyChainIssue(data, {}, ProxyChainBuild::exitInProvider),
              (ProxyChainIssue{QString(), QString(), QStringLiteral("Mine")}));
    // The same name in both slots is no chain, so there is nothing to report.
    data.exitName = QStringLiteral("Gone");
    EXPECT_EQ(detectProxyChainIssue(data, names, ProxyChainBuild::exitInProvider), std::nullopt) << "not active";
}

TEST_F(ChainNotifier, NewNodesAvoidEveryTakenName)
{
    ProxyChainNotifier &n = chainNotifier();
    // HK is taken by a group member, DIRECT is reserved and Proxy is a group's own name; each new
    // node gets the number 2.
    await(n.addManual(socks("HK")), &clock);
    await(n.addManual(socks("DIRECT")), &clock);
    await(n.addManual(socks("Proxy")), &clock);
    Json unnamed = socks("x");
    // Without a name the node gets the default one, which is free here and so needs no number.
    unnamed.erase("name");
    await(n.addManual(unnamed), &clock);
    // Newest first: each added node goes to the front.
    EXPECT_THAT(ownNames(), ElementsAre("自建节点", "Proxy 2", "DIRECT 2", "HK 2"));

    // HK and HK 2 are taken, so the three links become HK 3, HK 4 and HK 5. They go to the front
    // as a block in pasted order, and the line that is no link is passed over.
    const int added = await(n.addFromLinks(QStringLiteral("socks5://1.1.1.1:1#HK\nnot a link\nsocks5://1.1.1.2:1#HK\r\n"
                                                          "socks5://1.1.1.3:1#HK")),
                            &clock);
    EXPECT_EQ(added, 3);
    EXPECT_THAT(ownNames(), ElementsAre("HK 3", "HK 4", "HK 5", "自建节点", "Proxy 2", "DIRECT 2", "HK 2"));
    EXPECT_EQ(stored(), data()) << "every edit is saved";

    controller.calls.clear();
    EXPECT_EQ(await(n.addFromLinks(QStringLiteral("nothing\nftp://x:1")), &clock), 0);
    EXPECT_TRUE(controller.calls.isEmpty()) << "nothing parsed, nothing committed";
}

// What a user copies from a provider's subscription page: the base64 body, here wrapped as mail programs wrap it.
TEST_F(ChainNotifier, APastedSubscriptionBodyAddsItsNodes)
{
    ProxyChainNotifier &n = chainNotifier();
    const QByteArray lines = "socks5://1.1.1.1:1#One\r\ntrojan://pw@t.example.com:443?type=ws&path=%2Fw#Two\n"
                             "hy2://auth@h.example.com#Three\n";
    QString body;
    const QString encoded = QString::fromLatin1(lines.toBase64());
    // Breaks the base64 text into lines of 40 characters, so decoding has to cope with line breaks
    // inside the body.
    for (qsizetype i = 0; i < encoded.size(); i += 40) {
        body += encoded.mid(i, 40) + u'\n';
    }
    EXPECT_EQ(await(n.addFromLinks(body), &clock), 3);
    EXPECT_THAT(ownNames(), ElementsAre("One", "Two", "Three"));
}

TEST_F(ChainNotifier, PastesLongerThanTheLimitAreNotRead)
{
    ProxyChainNotifier &n = chainNotifier();
    const QString link = QStringLiteral("socks5://1.1.1.1:1#Pasted\n");
    // Newlines fill the text up to exactly the limit. They add no links, so the two pastes below
    // differ in length alone.
    const QString atLimit = link + QString(maxPastedLinksLength - link.size(), u'\n');
    controller.calls.clear();
    // One character over the limit refuses the whole paste, including the valid link at its start.
    EXPECT_EQ(await(n.addFromLinks(atLimit + u'\n'), &clock), 0);
    EXPECT_TRUE(controller.calls.isEmpty()) << "nothing read, nothing committed";
    EXPECT_EQ(await(n.addFromLinks(atLimit), &clock), 1);
    EXPECT_EQ(ownNames().front(), QStringLiteral("Pasted"));
}

TEST_F(ChainNotifier, SlotsRefuseTheOtherSlotsNode)
{
    ProxyChainNotifier &n = chainNotifier();
    await(n.setEntry(QStringLiteral("HK")), &clock);
    // HK is already the entry, so the exit stays unset and no error is raised.
    await(n.setExit(QStringLiteral("HK")), &clock);
    EXPECT_TRUE(data().exitName.isNull());
    await(n.setExit(QStringLiteral("JP")), &clock);
    // The refusal works the other way round too, and the entry keeps its earlier value.
    await(n.setEntry(QStringLiteral("JP")), &clock);
    EXPECT_EQ(data().entryName, QStringLiteral("HK"));
    EXPECT_TRUE(data().active());
    // nullopt empties the slot. The exit is still JP, but one slot alone is not an active chain.
    await(n.setEntry(std::nullopt), &clock);
    EXPECT_TRUE(data().entryName.isNull());
    EXPECT_FALSE(data().active());
}

TEST_F(ChainNotifier, EditsRebuildAndSelectTheChainThenFallBack)
{
    // After a rebuild the core lists the chain proxy first in the first select group.
    controller.afterRebuild = [this] {
        // Read when the rebuild runs, so the group list follows the edit that has just been made.
        const bool active = c.read(proxyChainProvider).active();
        QStringList members = {QStringLiteral("HK"), QStringLiteral("Mine"), QStringLiteral("DIRECT")};
        if (active) {
            members.prepend(chainProxy);
        }
        setGroups({group(QStringLiteral("Proxy"), members, models::GroupType::Selector,
                         active ? std::optional<QString>(chainProxy) : std::optional<QString>(QStringLiteral("HK"))),
                   group(QStringLiteral("GLOBAL"), {QStringLiteral("Proxy")})});
    };
    ProxyChainNotifier &n = chainNotifier();
    await(n.addManual(socks("Mine")), &clock);
    await(n.setEntry(QStringLiteral("HK")), &clock);
    // Adding the node and setting the entry were commits of their own; their calls are dropped to
    // leave those of the exit.
    controller.calls.clear();
    await(n.setExit(QStringLiteral("Mine")), &clock);
    EXPECT_EQ(controller.calls, (QStringList{QStringLiteral("setup"), QStringLiteral("groups"),
                                             QStringLiteral("Proxy -> ") + chainProxy}));
    EXPECT_EQ(n.chainGroupName(), QStringLiteral("Proxy"));

    // Removing the exit's node clears the exit; the group that showed the chain goes to its first real node.
    controller.calls.clear();
    setGroups({group(QStringLiteral("Proxy"), {chainProxy, QStringLiteral("DIRECT"), QStringLiteral("HK")},
                     models::GroupType::Selector, chainProxy)});
    // The chain is gone from the members but still given as the group's current choice, which is
    // what the notifier has to move away from.
    controller.afterRebuild = [this] {
        setGroups({group(QStringLiteral("Proxy"), {QStringLiteral("DIRECT"), QStringLiteral("HK")},
                         models::GroupType::Selector, chainProxy)});
    };
    await(n.removeNode(QStringLiteral("Mine")), &clock);
    EXPECT_TRUE(data().exitName.isNull());
    EXPECT_TRUE(data().nodes.empty());
    // DIRECT comes first in the group but is no real node, so HK is chosen.
    EXPECT_EQ(controller.calls,
              (QStringList{QStringLiteral("setup"), QStringLiteral("groups"), QStringLiteral("Proxy -> HK")}));
    EXPECT_TRUE(n.chainGroupName().isNull());
}

TEST_F(ChainNotifier, GlobalModeSelectsInGlobalOnly)
{
    updateConfig([](models::Config &config) { config.patchClashConfig.mode = models::Mode::global; });
    // Both groups offer the chain after the rebuild, so the mode decides which one is switched.
    controller.afterRebuild = [this] {
        setGroups({group(QStringLiteral("Proxy"), {chainProxy, QStringLiteral("HK"), QStringLiteral("JP")}),
                   group(QStringLiteral("GLOBAL"), {QStringLiteral("Proxy"), chainProxy})});
    };
    ProxyChainNotifier &n = chainNotifier();
    await(n.setEntry(QStringLiteral("HK")), &clock);
    controller.calls.clear();
    await(n.setExit(QStringLiteral("JP")), &clock);
    EXPECT_EQ(controller.calls.last(), QStringLiteral("GLOBAL -> ") + chainProxy);
}

TEST_F(ChainNotifier, FailuresAreLoggedAndEndTheCommit)
{
    ProxyChainNotifier &n = chainNotifier();
    controller.failSetup = true;
    await(n.setEntry(QStringLiteral("HK")), &clock);
    EXPECT_THAT(log().toStdString(), HasSubstr("[proxy_chain] 配置重建失败: core refused"));
    // The groups are not read again after a failed rebuild, and no proxy is changed.
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("setup")});
    EXPECT_EQ(stored().entryName, QStringLiteral("HK")) << "saved before the rebuild";

    // With no controller the edit still takes effect in the state, and the log gives a different
    // reason.
    withController = false;
    await(n.setExit(QStringLiteral("JP")), &clock);
    EXPECT_EQ(data().exitName, QStringLiteral("JP"));
    EXPECT_THAT(log().toStdString(), HasSubstr("[proxy_chain] 配置重建失败: AppController 不可用"));
}

TEST_F(ChainNotifier, MissingNodesNeedThreeUpdatesButACommitTellsAtOnce)
{
    ProxyChainNotifier &n = chainNotifier();
    await(n.setEntry(QStringLiteral("HK")), &clock);
    await(n.setExit(QStringLiteral("JP")), &clock);
    EXPECT_EQ(issue(), std::nullopt);

    const QList<models::Group> withoutJp = {group(QStringLiteral("Proxy"), {QStringLiteral("HK")})};
    setGroups(withoutJp);
    // DIRECT is the one difference from the list before. JP is still absent, so this is the second
    // update in a row without it.
    setGroups({group(QStringLiteral("Proxy"), {QStringLiteral("HK"), QStringLiteral("DIRECT")})});
    EXPECT_EQ(issue(), std::nullopt) << "two updates are not enough";
    setGroups(withoutJp);
    // The third update without JP reports it. HK is listed, so the entry's field stays empty.
    EXPECT_EQ(issue(), (ProxyChainIssue{QString(), QStringLiteral("JP"), QString()}));

    // Back in the list: cleared at once.
    setGroups({group(QStringLiteral("Proxy"), {QStringLiteral("HK"), QStringLiteral("JP")})});
    EXPECT_EQ(issue(), std::nullopt);

    // A commit checks at once.
    setGroups(withoutJp);
    // One update has missed JP since it came back, yet the commit reports both slots without
    // waiting for three.
    await(n.setEntry(QStringLiteral("Nowhere")), &clock);
    EXPECT_EQ(issue(), (ProxyChainIssue{QStringLiteral("Nowhere"), QStringLiteral("JP"), QString()}));

    // So does a new injection outcome, even with no node list.
    setGroups({});
    // An empty list means that the core is not running, so the names in it prove nothing and the
    // issue is withdrawn.
    setGroups({});
    EXPECT_EQ(issue(), std::nullopt);
    ProxyChainLastBuild::instance().set(ProxyChainBuild::exitInProvider);
    EXPECT_EQ(issue(), (ProxyChainIssue{QString(), QString(), QStringLiteral("JP")}));
}

TEST_F(ChainNotifier, LockedFileIsKeptUntilTheUserDiscardsIt)
{
    {
        // Writes the file under another key, so the fixture's key cannot open it.
        platform::FakeSecureStore otherSecure;
        ProfileKey otherKey(keyHooks(otherSecure, dir.filePath(QStringLiteral(".other"))));
        ProxyChainStore writer(path, std::make_shared<EncryptedProfileFiles>(&otherKey));
        ProxyChainData old;
        old.nodes = Json::array({socks("Old")});
        await(writer.save(old), &clock);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ProxyChainNotifier &n = chainNotifier();
    EXPECT_TRUE(n.isDataLocked());
    EXPECT_TRUE(data().isEmpty());
    // The notifier goes on working in memory while locked, but must not overwrite a file it could
    // not read.
    await(n.addManual(socks("New")), &clock);
    EXPECT_THAT(ownNames(), ElementsAre("New")) << "shown, though not saved";
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // Unlocks saving and empties the state, so the node added while locked goes as well.
    n.discardLockedData();
    EXPECT_FALSE(n.isDataLocked());
    EXPECT_TRUE(data().isEmpty());
    await(n.addManual(socks("Fresh")), &clock);
    // The fixture's key now opens the file, which shows that the new save replaced the locked
    // content.
    EXPECT_THAT(stored().nodes.front()["name"], "Fresh");
}

TEST_F(ChainNotifier, SignOutClearsTheSlotsAndKeepsTheNodes)
{
    ProxyChainNotifier &n = chainNotifier();
    // With both slots empty there is nothing to clear, so no file may appear.
    await(n.clearSelectionOnLogout(), &clock);
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing set, nothing written";

    await(n.addManual(socks("Mine")), &clock);
    await(n.setEntry(QStringLiteral("HK")), &clock);
    await(n.setExit(QStringLiteral("Mine")), &clock);
    controller.calls.clear();
    await(n.clearSelectionOnLogout(), &clock);
    EXPECT_TRUE(controller.calls.isEmpty()) << "no rebuild at sign-out";
    // Checked in the file as well as in the state, since the cleared slots have to survive a
    // restart.
    EXPECT_FALSE(stored().active());
    EXPECT_THAT(ownNames(), ElementsAre("Mine"));
    EXPECT_EQ(stored().nodes, data().nodes);
}

TEST_F(ChainNotifier, StoredChainIsLoadedAndReconciled)
{
    ProxyChainData saved;
    saved.entryName = QStringLiteral("HK");
    saved.exitName = QStringLiteral("Gone");
    ProxyChainStore writer(path, std::make_shared<EncryptedProfileFiles>(&key));
    // Must be finished before chainNotifier(), which triggers the load.
    await(writer.save(saved), &clock);
    ProxyChainNotifier &n = chainNotifier();
    EXPECT_EQ(data(), saved);
    // Gone is in no group, so the load starts the count; at one of the three updates needed, no
    // issue is shown yet.
    EXPECT_EQ(n.issueStreak(), 1) << "the first load counts as one update";
    EXPECT_EQ(issue(), std::nullopt);
}

} // namespace
} // namespace vesk::account

namespace vesk::account {
namespace {

// The client's controller as the chain reaches it: a rebuild that the chain's change started and that failed is handed
// to the controller to tell (it restarted the core, which may now be gone), and still ends the commit.
class FailingAppController final : public AppControllerInterface {
public:
    QStringList told;
    void setupClashConfigDebounce() override {}
    void applyProfileInBackground(bool) override {}
    Task<void> setupClashConfig() override
    {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // raised at the await, not at the call.
        throw std::runtime_error("CoreSetupException(port_bind_failed)");
        co_return;
    }
    Task<void> tellSetupFailure(QString origin, std::exception_ptr failure) override
    {
        try {
            // An exception_ptr cannot be read directly; rethrowing it is the way to get at the
            // message.
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            told << origin + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
        co_return;
    }
};

TEST(ChainEnvironment, AFailedRebuildOfTheClientsControllerIsToldThroughIt)
{
    test::VirtualClock clock;
    FailingAppController app;
    // The live environment reaches the application's controller through the global state, so it is
    // set before the chain's controller is asked for.
    globalState().setAppController(&app);
    ProxyChainController *chain = ProxyChainEnvironment::live()->controller();
    ASSERT_NE(chain, nullptr);
    // The failure is told and also passed on, so the commit that awaited the rebuild still ends.
    EXPECT_THROW(await(chain->setupClashConfig(), &clock), std::runtime_error);
    EXPECT_EQ(app.told, QStringList({QStringLiteral("proxy-chain: CoreSetupException(port_bind_failed)")}));
    // app is local to this test, so the global pointer is cleared before it goes out of scope.
    globalState().setAppController(nullptr);
}

} // namespace
} // namespace vesk::account
