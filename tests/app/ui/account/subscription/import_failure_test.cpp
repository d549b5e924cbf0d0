/*
 * Runs subscription imports against a stub panel and checks what a failure leaves behind: the
 * reason on the home, the state of the connect toggle, the log and the files on disk. The fixture
 * wires the import to the subscription downloader and the profile files but makes applying a
 * profile do nothing. Network work needs real time while the import's time limit follows the
 * virtual clock, so a test pumps first and advances the clock afterwards. A fault has to be set
 * before an import starts and lifted before its retry.
 */
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/profile/profile_update.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/services/subscription_response.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "runtime/launch.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/ui/views/qml_page.h"
#include "ui/account/subscription/account_home_page_model.h"
#include "ui/account/subscription/connect_toggle_mixin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

// A sign-in whose subscription import fails, with the stand-in panel serving the subscription: the home says why
// (the import's own words), its connect button stops waiting, the log names the cause, and the retry a person
// clicks imports again once the fault is gone.
namespace vesk::account {
namespace {

using namespace std::chrono_literals;

// Holds a signed-in state with a subscription address on the stub panel, plus a home model and a
// connect toggle that watch the same container as the import.
class ImportFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected messages are compared as Chinese text, so the locale must be fixed before
        // anything is translated.
        AppLocalizations::load(*Locale::parse(u"zh_CN"));
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setConfig(models::Config{});
        ProfileKey::setInstance(&key);
        // Reports no running core, so a download finds no local proxy port. This is a process-wide
        // hook, which TearDown puts back.
        SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };
        // The SOCKS5 fallback and the pool are absent: the direct download is the one the faults hit.
        ProfileImportPorts ports;
        ports.downloadSubscription = [](QString url, bool banned, std::optional<qint64> expiredAt,
                                        std::optional<QString> socks) {
            return downloadSubscription(std::move(url), banned, expiredAt, std::move(socks));
        };
        ports.profileFile = [](const models::Profile &p) { return subscriptionProfilePath(p); };
        ports.readProfileText = [](QString path) { return subscriptionProfileFiles().readAsString(path); };
        ports.writeProfileText = [](QString path, QString text) {
            return subscriptionProfileFiles().writeAsString(std::move(path), std::move(text));
        };
        // Ends at once without touching a core, so an import succeeds as soon as its profile is
        // stored and made current.
        ports.applyProfile = []() -> Task<void> { co_return; };
        ports.preferEncrypt = [] { return false; };
        ports.apiProxyUrl = [] { return QString(); };
        ports.reportIssue = [](const QString &, const QString &) {};
        setProfileImportPorts(ports);

        // The signed-in state is written directly, so no login request reaches the panel and its
        // request list holds nothing from a sign-in.
        UserAuthState auth;
        auth.isAuthenticated = true;
        c.read(boardUserAuthProvider.notifier()).setState(auth);
        DomainSubscription subscription;
        subscription.planId = 1;
        subscription.subscribeUrl = url;
        c.read(subscriptionInfoProvider.notifier()).setState(subscription);

        AccountHomeServices services = AccountHomeServices::standard(c);
        home = std::make_unique<AccountHomePageModel>(&c, services);
        // Only readiness is supplied, because these tests read the toggle and do not tap it.
        // Without it the toggle would be busy for another reason than the import.
        ConnectToggleServices toggleServices;
        toggleServices.initializationReady = [] { return true; };
        toggle = std::make_unique<ConnectToggleMixin>(c, toggleServices);
    }
    void TearDown() override
    {
        // The model and the toggle go first, while the container and the hooks they were built on
        // are still in place.
        home.reset();
        toggle.reset();
        setProfileImportPorts({});
        SubscriptionDownloader::runningCoreProxyPort = &SubscriptionDownloader::defaultRunningCoreProxyPort;
        // The instance points at a member of this fixture, so the pointer must be withdrawn before
        // the member is destroyed.
        ProfileKey::setInstance(nullptr);
        // The path may be a plain file if a test stopped before its mend step, or else a folder.
        // One of these two calls removes it and the other then does nothing.
        QFile::remove(AppPath::instance().profilesPath());
        QDir(AppPath::instance().profilesPath()).removeRecursively();
    }

    // Runs events in real time until done() is true or the limit passes. Reaching the limit is not
    // reported here, so callers check the result themselves.
    void pumpUntil(const std::function<bool()> &done, qint64 limitMs) { test::pumpInRealTime(clock, done, limitMs); }
    const ImportState &import() { return c.read(profileImportProvider); }
    // One import as the sign-in or the node list's refresh starts it, to its end.
    bool importNow(bool forceRefresh)
    {
        // Shared with the coroutine, which may still be running if the pump gives up after 20 s
        // and this function returns. The optional tells an import that has not ended from one that
        // ended with false.
        const auto outcome = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing and takes its values as parameters: a coroutine keeps its
        // parameters in its own frame, while captures would vanish with the temporary lambda at
        // the end of this statement.
        launch(QStringLiteral("test import"),
               [](ProviderContainer *state, QString subscribeUrl, bool force,
                  std::shared_ptr<std::optional<bool>> out) -> Task<void> {
                   *out =
                       co_await state->read(profileImportProvider.notifier()).importSubscription(subscribeUrl, force);
               }(&c, url, forceRefresh, outcome));
        pumpUntil([&] { return outcome->has_value(); }, 20000);
        EXPECT_TRUE(outcome->has_value()) << "the import ended";
        return outcome->value_or(false);
    }

    // The home as a person sees it: the reason is shown, and a click on the retry beside it imports again.
    void clickRetryOnTheHome(const QString &reason)
    {
        ProviderContainer::setRoot(&c);
        AccountHomeServices services;
        // Takes over only the retry from the standard services; the others stay empty, so the page
        // can do nothing else of its own.
        services.retryImport = AccountHomeServices::standard(c).retryImport;
        setAccountHomeServices(services);
        QQmlEngine engine;
        test::openPageInWindowWithoutWarnings(
            engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nAccountHomePage {}\n"), QSize(400, 760), clock,
            [&](QQuickWindow &window, QObject &) {
                // Loaders and repeaters place their items in the visual tree only: search that.
                QList<QQuickItem *> items;
                // Held in a std::function because the lambda has to call itself by name for each
                // child.
                std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
                    items << item;
                    for (QQuickItem *child : item->childItems()) {
                        collect(child);
                    }
                };
                collect(window.contentItem());
                QQuickItem *retry = nullptr;
                bool shown = false;
                for (QQuickItem *item : items) {
                    if (item->objectName() == u"importRetry") {
                        retry = item;
                    }
                    // Accumulates over all items: one visible item with exactly this text is
                    // enough, wherever the page puts it.
                    shown |= item->isVisible() && item->property("text").toString() == reason;
                }
                // A failed ASSERT leaves only this lambda, not the test; the caller then notices
                // through the import status, which is still failed.
                ASSERT_NE(retry, nullptr);
                ASSERT_TRUE(retry->isVisible() && retry->isEnabled());
                EXPECT_TRUE(shown) << "the reason is on the screen";
                // A mouse event needs a position in the window, so the button's centre is mapped
                // from its own coordinates to the scene's.
                const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
                QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
                // Waits inside the callback, so the window and the page stay open until the import
                // has succeeded or 20 s have passed.
                pumpUntil([&] { return import().status == ImportStatus::success; }, 20000);
            });
        // Both settings are process-wide, and the container belongs to this fixture, so they must
        // not outlast the page.
        setAccountHomeServices({});
        ProviderContainer::setRoot(nullptr);
    }

    // The order of the members matters: key holds a pointer to secure, url is built from panel,
    // and home and toggle use c. Each is declared after what it needs and so is destroyed before
    // it.
    test::VirtualClock clock;
    platform::FakeSecureStore secure;
    ProfileKey key{ProfileKey::Hooks{&secure, QDir(test::testHome()).filePath(QStringLiteral(".vesk_pfk")), {}}};
    test::StubPanel panel{QStringLiteral("vuzuzi")};
    const QString url = panel.baseUrl() + QStringLiteral("/s/demo-subscribe-token?flag=meta");
    ProviderContainer c;
    std::unique_ptr<AccountHomePageModel> home;
    std::unique_ptr<ConnectToggleMixin> toggle;
    // Joins the captured messages so that a search covers all of them, whichever line holds the
    // cause.
    static QString logText() { return test::capturedQtMessages().join(u'\n'); }
};

TEST_F(ImportFailureTest, AFailedImportSaysWhyStopsTheSpinnerAndItsRetryImportsAgain)
{
    struct Case {
        // One fault with what a person is told and what the log must say. The two texts differ on
        // purpose: the first is shown on the home, the second names the cause.
        const char *name;
        // Breaks the panel or the disk; the retry runs after `mend`.
        std::function<void()> fault;
        std::function<void()> mend;
        // Pushes virtual time past a limit the fault makes the import wait for.
        std::chrono::milliseconds wait;
        QString told;
        QString logged;
    };
    const QString profiles = AppPath::instance().profilesPath();
    const Case cases[] = {
        {"a subscription download that times out",
         [&] {
             // The panel holds its answer for 600,000 ms, ten minutes. The pump below waits only
             // 20 s, so the import has to end by its own time limit.
             panel.script({{"GET /s/demo-subscribe-token", {{"delayMs", 600000}}}});
         },
         [&] { panel.reset(); }, 95s, QStringLiteral("网络连接失败，请检查网络设置后重试"), QStringLiteral("下载超时")},
        {"a broken YAML",
         [&] {
             // Neither the list nor the mapping is closed, so the download succeeds and the parser
             // is what fails.
             panel.setSubscription({{"yaml", "proxies: [ {name: a, type: ss, server"}});
         },
         [&] {
             panel.setSubscription({{"yaml", nullptr}});
         },
         0ms, QStringLiteral("配置文件格式验证失败，请联系服务提供商检查配置格式"), QStringLiteral("订阅配置解析失败")},
        // The tests run with every right on the disk, so the profiles folder is made unusable by a file in its place.
        {"a profiles folder that cannot be written",
         [&] {
             // The folder has to go first, since a file cannot be created under the name of an
             // existing folder. The file is closed when the lambda ends and stays there until the
             // mend step.
             QDir(profiles).removeRecursively();
             QFile blocker(profiles);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         [&] { QFile::remove(profiles); }, 0ms, QStringLiteral("保存配置失败，请检查存储空间"),
         QStringLiteral("写入配置文件失败")},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        c.read(profileImportProvider.notifier()).cancelImport();
        c.read(profileImportProvider.notifier()).resumeAfterSignIn();
        // The retry of the previous case left a current profile. With it the toggle would have
        // something to connect with, and blocked() could not become true.
        c.read(currentProfileIdProvider.notifier()).setValue(std::nullopt);
        // Otherwise a line logged in an earlier case could satisfy the log check of this one.
        test::clearCapturedQtMessages();
        cs.fault();

        launch(QStringLiteral("sign-in import"), c.read(profileImportProvider.notifier()).importSubscription(url));
        // launch() may return before the import has marked itself as running, so the test waits
        // for that mark before it looks at the spinner.
        pumpUntil([&] { return import().isImporting; }, 5000);
        EXPECT_TRUE(toggle->busy()) << "waiting for the import: a spinner";
        if (cs.wait > 0ms) {
            // The condition is never true, so this simply lets 300 ms of real time pass. The
            // request must be under way and its limit set before the clock jumps; a limit set
            // after the jump would still lie 95 s ahead.
            pumpUntil([] { return false; }, 300);
            clock.advance(cs.wait);
        }
        pumpUntil([&] { return !import().isImporting; }, 20000);

        ASSERT_EQ(import().status, ImportStatus::failed);
        EXPECT_EQ(home->importFailure(), cs.told);
        // Blocked and busy are separate answers: with no profile the control stays blocked after
        // the failure, but it must no longer look as if something were coming.
        EXPECT_TRUE(toggle->blocked()) << "nothing to connect with";
        EXPECT_FALSE(toggle->busy()) << "the spinner stops: nothing is on its way";
        EXPECT_TRUE(logText().contains(cs.logged)) << logText().toStdString();
        // Only the disk case has this text. There the download succeeded and the write failed, so
        // the log must not blame the download.
        if (QStringLiteral("保存配置失败，请检查存储空间") == cs.told) {
            EXPECT_FALSE(logText().contains(QStringLiteral("订阅下载失败"))) << "not called a download failure";
        }

        cs.mend();
        // Counted after the failed import, whose own request may already be in the list. The retry
        // is therefore proved by a larger number, not by a number above zero.
        const int asked = [&] {
            int n = 0;
            for (const auto &r : panel.requests()) {
                // Adds 1 for a match and 0 otherwise. Only the beginning is compared, because the
                // address also carries a query after the token.
                n += QString::fromStdString(r["target"].get<std::string>()).startsWith(u"/s/demo-subscribe-token");
            }
            return n;
        }();
        clickRetryOnTheHome(cs.told);
        EXPECT_EQ(import().status, ImportStatus::success);
        EXPECT_TRUE(home->importFailure().isEmpty());
        EXPECT_FALSE(toggle->blocked()) << "the imported profile can be connected";
        int after = 0;
        for (const auto &r : panel.requests()) {
            after += QString::fromStdString(r["target"].get<std::string>()).startsWith(u"/s/demo-subscribe-token");
        }
        EXPECT_GT(after, asked) << "the retry downloaded the subscription again";
    }
}

} // namespace
} // namespace vesk::account

namespace vesk::account {
namespace {

// The profiles folder, file by file.
std::map<QString, QByteArray> profileFiles()
{
    // Maps each file name to its bytes, so comparing two maps notices a new, removed, renamed or
    // changed file. Hidden files are listed too, which catches a temporary file with a leading
    // dot; subfolders are not entered.
    std::map<QString, QByteArray> files;
    const QDir folder(AppPath::instance().profilesPath());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        files[name] = test::fileBytes(folder.filePath(name));
    }
    return files;
}

// A subscription that does not validate comes after a good one: the failure is told, the good profile stays
// current, and no byte of the profiles folder changes, not even a new file beside the good one.
TEST_F(ImportFailureTest, ASubscriptionThatDoesNotValidateNeverReachesTheProfileFiles)
{
    ASSERT_TRUE(importNow(false));
    const std::optional<QString> good = c.read(currentProfileIdProvider);
    ASSERT_TRUE(good.has_value());
    const std::map<QString, QByteArray> before = profileFiles();
    // Exactly one file shows that the good import did write to this folder, so an unchanged folder
    // later on means something.
    ASSERT_EQ(before.size(), 1u);

    struct Case {
        const char *name;
        const char *yaml;
        QString told;
        QString logged;
    };
    // The first text fails in the parser. The second parses, but its single node is the fallback,
    // so it is refused by a later check with another message.
    const Case cases[] = {
        {"YAML that does not parse", "proxies: [ {name: a, type: ss, server",
         QStringLiteral("配置文件格式验证失败，请联系服务提供商检查配置格式"), QStringLiteral("订阅配置解析失败")},
        {"a configuration with only the fallback node",
         "proxies:\n  - {name: __vesk_api_fallback__, type: socks5, server: 127.0.0.1, port: 1}\n",
         QStringLiteral("导入失败，请稍后重试或联系技术支持"), QStringLiteral("无有效节点")},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        test::clearCapturedQtMessages();
        panel.setSubscription({{"yaml", cs.yaml}});
        EXPECT_FALSE(importNow(true));
        EXPECT_EQ(import().status, ImportStatus::failed);
        // Both the result and its message are optional. If either is absent the comparison sees an
        // empty string, which differs from the expected text and fails the test.
        EXPECT_EQ(import().lastResult.value_or(ImportResult{}).message.value_or(QString()), cs.told);
        EXPECT_TRUE(logText().contains(cs.logged)) << logText().toStdString();
        // A refused subscription must not clear or replace the choice of profile, so the earlier
        // one can still be used to connect.
        EXPECT_EQ(c.read(currentProfileIdProvider), good);
        EXPECT_EQ(profileFiles(), before) << "nothing written for a subscription that does not validate";
    }
}

// The failure bar describes an import that left nothing to connect with; a connection that starts shows the
// opposite, and the bar goes for good, while the next failure is told again.
TEST_F(ImportFailureTest, AConnectionThatStartsEndsAStaleFailureBar)
{
    panel.setSubscription({{"yaml", "proxies: [ {name: a, type: ss, server"}});
    EXPECT_FALSE(importNow(false));
    const QString told = QStringLiteral("配置文件格式验证失败，请联系服务提供商检查配置格式");
    ASSERT_EQ(home->importFailure(), told);

    // Created after the failure, so it counts only the signals that the connection causes.
    QSignalSpy changed(home.get(), &AccountHomePageModel::importChanged);
    // Written straight to the provider: the model has to react to the run time itself, not to a
    // tap on the toggle.
    c.read(runTimeProvider.notifier()).setState(1000);
    EXPECT_TRUE(home->importFailure().isEmpty());
    EXPECT_GE(changed.count(), 1) << "the page is told to redraw";
    // Clearing the run time makes the state look as it did before the connection, with the failed
    // import still the last one. The bar must stay away, so hiding it cannot depend on the run
    // time alone.
    c.read(runTimeProvider.notifier()).setState(std::nullopt);
    EXPECT_TRUE(home->importFailure().isEmpty()) << "a disconnect does not bring a stale failure back";

    // The panel still serves the broken text, so the message is the same as before. It must appear
    // again all the same: what was dismissed is that one failure, not its wording.
    EXPECT_FALSE(importNow(true));
    EXPECT_EQ(home->importFailure(), told) << "a new failure is told";
}

} // namespace
} // namespace vesk::account
