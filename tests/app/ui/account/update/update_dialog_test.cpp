/*
 * Runs the update dialog's flow from pressing update to the download, the browser or an error, and
 * checks when the dialog asks to close. UpdateDialogModel reaches the outside through a set of
 * ports; the fixture fills them with coroutines that note each call in steps and answer from flags
 * a test can flip. Time passes on a virtual clock, so the pause after a disconnect and a held
 * download need no real waiting. Later tests check browser addresses, the stored dismissal and the
 * shown texts, and the last one opens the QML dialogs in a window.
 */
#include "ui/account/update/update_dialog.h"

#include "account/features/update_check/services/update_auto_check.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/locale_name.h"
#include "runtime/exceptions.h"
#include "state/preferences.h"
#include "support/dialog_window_fixture.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace vesk::account {
namespace {

// Builds an available update with a digest and a signature filled in. The address can be left out
// in two ways, as nullopt or as an empty string, and the tests use both.
UpdateCheckState offer(bool forced, std::optional<QString> url = QStringLiteral("https://dl.example.com/Setup.exe"))
{
    UpdateCheckState state;
    state.hasUpdate = true;
    state.forceUpdate = forced;
    state.latestVersion = QStringLiteral("1.4.0");
    state.updateUrl = std::move(url);
    state.expectedSha256 = QStringLiteral("0123456789abcdef0123");
    state.expectedSig = QStringLiteral("c2ln");
    return state;
}

// The update-now steps with every outside reach recorded.
class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        Preferences::setInstance(prefs.get());
    }
    // The fixture owns the preferences, so the global instance is cleared before they are freed.
    // dir is declared before prefs and therefore outlives them, which keeps the folder in place
    // until they are gone.
    void TearDown() override { Preferences::setInstance(nullptr); }

    // The closures capture this and read the flags when they run, so a test may change a flag
    // after the model was built, even in the middle of a run. Several of them are coroutines:
    // their captures live in the closure and not in the coroutine frame, so a closure has to
    // outlive the task it started.
    UpdateDialogPorts ports()
    {
        UpdateDialogPorts p;
        p.disconnect = [this]() -> Task<bool> {
            steps << QStringLiteral("disconnect");
            // A refusal is a thrown exception, which is a different case from returning false for
            // no controller; the flow has to cope with both.
            if (disconnectFails) {
                throw std::runtime_error("core refused");
            }
            co_return hasController;
        };
        // The address is taken by value, so the coroutine holds its own copy.
        p.isPackage = [this](QString url) -> Task<bool> {
            steps << QStringLiteral("probe ") + url;
            co_return package;
        };
        p.canInstallInApp = [this](const UpdateCheckState &) { return signedUpdate; };
        p.download = [this](UpdateCheckState) -> Task<bool> {
            steps << QStringLiteral("download");
            // Keeps the download running until a test clears the flag. It looks again every 50 ms
            // of virtual time, so the clock must be advanced for the change to be noticed.
            while (holdDownload) {
                co_await sleepFor(std::chrono::milliseconds(50));
            }
            // An error is thrown, while a cancellation is a normal return of false. If both are
            // set, the error comes first.
            if (downloadError) {
                throw std::runtime_error(downloadError->toStdString());
            }
            co_return !cancelDownload;
        };
        p.openExternal = [this](const QUrl &url) {
            steps << QStringLiteral("browser ") + url.toString();
            return browserWorks;
        };
        // Returning true stands for the user choosing the browser. The expectation inside makes
        // each reported failure offer that way out.
        p.showError = [this](QString message, bool offerBrowser) -> Task<bool> {
            steps << QStringLiteral("error");
            errors << message;
            EXPECT_TRUE(offerBrowser);
            co_return chooseBrowser;
        };
        return p;
    }
    // Runs update-now to its end; true when the dialog asked to close.
    bool run(UpdateDialogModel &model)
    {
        // The spy counts signals from its construction on, so it has to exist before the update
        // starts.
        QSignalSpy closing(&model, &UpdateDialogModel::closeRequested);
        test::await(model.runUpdate(), &clock);
        return closing.count() > 0;
    }

    test::VirtualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    QStringList steps;
    QStringList errors;
    // The defaults describe a signed package that downloads without trouble after a disconnect.
    // GoogleTest builds a new fixture for each test, so a flipped flag does not leak into the next
    // one.
    bool hasController = true;
    bool disconnectFails = false;
    bool package = true;
    bool signedUpdate = true;
    bool holdDownload = false;
    bool cancelDownload = false;
    std::optional<QString> downloadError;
    bool browserWorks = true;
    bool chooseBrowser = false;
};

TEST_F(UpdateFlowTest, ASignedPackageIsDownloadedAfterTheDisconnect)
{
    UpdateDialogModel optional(offer(false), ports());
    const QDateTime start = clock.now();
    EXPECT_TRUE(run(optional));
    EXPECT_EQ(steps, (QStringList{"disconnect", "probe https://dl.example.com/Setup.exe", "download"}));
    // The time is virtual; the download step is reached only after at least 800 ms have passed on
    // the fixture's clock.
    EXPECT_GE(start.msecsTo(clock.now()), 800) << "a pause after the disconnect";

    steps.clear();
    UpdateDialogModel forced(offer(true), ports());
    EXPECT_FALSE(run(forced)) << "a forced update dialog stays open";
    EXPECT_EQ(steps.last(), QStringLiteral("download"));
}

TEST_F(UpdateFlowTest, WhatGoesToTheBrowser)
{
    // A web page, or a package that is not signed: the browser.
    for (const auto &[isPackage, isSigned] : {std::pair{false, true}, std::pair{true, false}}) {
        // The two pairs fail one condition each: a signed update whose address is no package, and
        // a package without a signature. Either one is enough to rule out the download.
        steps.clear();
        package = isPackage;
        signedUpdate = isSigned;
        UpdateDialogModel model(offer(false), ports());
        EXPECT_TRUE(run(model));
        EXPECT_EQ(steps.last(), QStringLiteral("browser https://dl.example.com/Setup.exe"));
        EXPECT_FALSE(steps.contains(QStringLiteral("download")));
    }
    // No address: an optional dialog just closes, a forced one stays, nothing else happens.
    steps.clear();
    UpdateDialogModel noUrl(offer(false, std::nullopt), ports());
    EXPECT_TRUE(run(noUrl));
    UpdateDialogModel forcedNoUrl(offer(true, QString()), ports());
    EXPECT_FALSE(run(forcedNoUrl));
    // Without an address even the disconnect is skipped, so the user's connection is left alone.
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(UpdateFlowTest, NoControllerOrAFailedDisconnectGoesOnAtOnce)
{
    for (const bool fails : {false, true}) {
        hasController = false;
        disconnectFails = fails;
        // Taken anew in each round because the clock runs on. The first round returns false from
        // the disconnect, the second throws; neither may cost the 800 ms pause or stop the
        // download.
        const QDateTime start = clock.now();
        UpdateDialogModel model(offer(false), ports());
        EXPECT_TRUE(run(model));
        EXPECT_LT(start.msecsTo(clock.now()), 800);
        EXPECT_EQ(steps.last(), QStringLiteral("download"));
    }
}

TEST_F(UpdateFlowTest, CancellingAndFailingKeepTheDialogOpen)
{
    cancelDownload = true;
    UpdateDialogModel cancelled(offer(false), ports());
    EXPECT_FALSE(run(cancelled));
    EXPECT_TRUE(errors.isEmpty()) << "a cancellation is no failure";

    cancelDownload = false;
    downloadError = QStringLiteral("Exception: Package checksum mismatch");
    chooseBrowser = true;
    UpdateDialogModel failing(offer(false), ports());
    // The dialog stays open even though the user chose the browser and it was opened, unlike the
    // direct way to the browser, which closes an optional dialog.
    EXPECT_FALSE(run(failing));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], appLocalizations().upgradeFailedDetail(*downloadError) + "\n\n" +
                             appLocalizations().updBrowserFallbackHint());
    EXPECT_EQ(steps.last(), QStringLiteral("browser https://dl.example.com/Setup.exe")) << "the browser fallback";
    // The flag is shared by all models, so a failure has to release it or later updates would be
    // blocked.
    EXPECT_FALSE(UpdateDialogModel::updateInProgress());

    // The same press after the dialog went away shows no error.
    errors.clear();
    // The flow may still run to its end once the dialog is closed; what is checked is that it no
    // longer brings up an error.
    failing.markClosed();
    run(failing);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(UpdateFlowTest, ASecondPressWhileRunningDoesNothing)
{
    holdDownload = true;
    UpdateDialogModel first(offer(false), ports());
    UpdateDialogModel second(offer(false), ports());
    // updateNow returns without waiting for the flow. Two virtual seconds take it past the 800 ms
    // pause and into the held download, so the flag is checked in the middle of a run.
    first.updateNow();
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(UpdateDialogModel::updateInProgress());
    first.updateNow();
    // A different model is refused as well, since the check covers the whole process and not one
    // dialog.
    second.updateNow();
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(steps.count(QStringLiteral("download")), 1);
    holdDownload = false;
    // One second is well beyond the 50 ms interval at which the held download looks at its flag.
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(UpdateDialogModel::updateInProgress());
    EXPECT_FALSE(first.busy());
}

TEST_F(UpdateFlowTest, BrowserAddressesAreChecked)
{
    // Turns the outcome into a string: "ok" when openInBrowser returns, otherwise the exception's
    // message. works is what the opener reports back.
    const auto errorOf = [](const QString &url, bool works) {
        try {
            UpdateDialogModel::openInBrowser(url, [works](const QUrl &) { return works; });
            return QStringLiteral("ok");
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };
    EXPECT_EQ(errorOf(QStringLiteral("http://dl.example.com/page"), true), QStringLiteral("ok"));
    EXPECT_EQ(errorOf(QStringLiteral("javascript:alert(1)"), true),
              QStringLiteral("Exception: 升级地址不安全 (scheme=javascript), 已拒绝打开"));
    // The scheme is compared and reported in lower case, so capital letters do not get an address
    // past the check.
    EXPECT_EQ(errorOf(QStringLiteral("FILE:///etc/passwd"), true),
              QStringLiteral("Exception: 升级地址不安全 (scheme=file), 已拒绝打开"));
    // Only the start is compared, because the rest of the message is a detail about the broken
    // address.
    EXPECT_TRUE(errorOf(QStringLiteral("https://exa mple.com/%zz"), true)
                    .startsWith(QStringLiteral("Exception: 升级地址格式错误: ")));
    EXPECT_EQ(errorOf(QStringLiteral("https://dl.example.com/"), false),
              QStringLiteral("Exception: 系统拒绝打开升级地址"));
    // An address without a host is turned down even though the opener would report success.
    EXPECT_EQ(errorOf(QStringLiteral("https:///Setup.exe"), true),
              QStringLiteral("Exception: 系统无法打开升级地址, 请手动浏览器访问"));
}

TEST_F(UpdateFlowTest, LaterStoresTheVersionAsReported)
{
    UpdateCheckState state = offer(false);
    // The leading v and the trailing space must reach the store unchanged; the version is not
    // tidied up before it is saved.
    state.latestVersion = QStringLiteral("v1.4.0 ");
    UpdateDialogModel model(state, ports());
    QSignalSpy closing(&model, &UpdateDialogModel::closeRequested);
    model.later();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(prefs->store()->getString(QStringLiteral("update_check_dismissed_version")), QStringLiteral("v1.4.0 "));
    EXPECT_EQ(prefs->store()->getInt(QStringLiteral("update_check_dismissed_at")), clock.now().toMSecsSinceEpoch());

    UpdateDialogModel forced(offer(true), ports());
    QSignalSpy forcedClosing(&forced, &UpdateDialogModel::closeRequested);
    forced.later();
    EXPECT_EQ(forcedClosing.count(), 0) << "a forced update cannot be put off";
}

TEST(UpdateDialogTexts, VersionDigestAndProgress)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    UpdateCheckState state;
    // The ports can stay empty because the text methods do not use them.
    EXPECT_EQ(UpdateDialogModel(state, {}).versionText(), QStringLiteral("v"));
    EXPECT_EQ(UpdateDialogModel(state, {}).digestText(), QString());
    state.latestVersion = QStringLiteral("1.4.0");
    state.expectedSha256 = QStringLiteral("abc");
    EXPECT_EQ(UpdateDialogModel(state, {}).versionText(), QStringLiteral("v1.4.0"));
    // The digest is cut to its first 12 characters, so 0123456789abcdef ends after "ab". A shorter
    // one is shown whole, and the ellipsis is added in both cases.
    EXPECT_EQ(UpdateDialogModel(state, {}).digestText(), QStringLiteral("SHA-256: abc…"));
    state.expectedSha256 = QStringLiteral("0123456789abcdef");
    EXPECT_EQ(UpdateDialogModel(state, {}).digestText(), QStringLiteral("SHA-256: 0123456789ab…"));

    UpdateProgressModel progress;
    EXPECT_EQ(progress.text(), appLocalizations().updDownloading());
    // The percentage is cut and not rounded: 0.426 gives 42.6 and is shown as 42%. Before a first
    // value there is no percentage.
    progress.setValue(0.426);
    EXPECT_EQ(progress.text(), appLocalizations().updDownloading() + QStringLiteral(" 42%"));
    progress.setValue(1.0);
    EXPECT_EQ(progress.text(), appLocalizations().updDownloading() + QStringLiteral(" 100%"));
}

// The dialogs on a real window: each loads without a QML warning and closes as the model asks.
class UpdateDialogWindow : public test::DialogWindowFixture {
protected:
    // The base fixture is set up first and torn down last, so the preferences are installed and
    // removed while it is in place.
    void SetUp() override
    {
        DialogWindowFixture::SetUp();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        Preferences::setInstance(prefs.get());
    }
    void TearDown() override
    {
        Preferences::setInstance(nullptr);
        DialogWindowFixture::TearDown();
    }
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
};

TEST_F(UpdateDialogWindow, DialogsOpenAndCloseWithoutWarnings)
{
    UpdateCheckState state = offer(false);
    state.releaseNotes = QStringLiteral("修复若干问题");
    Task<void> showing = showUpdateDialog(state, true);
    settle();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->property("dismissible").toBool());
    auto *model = qobject_cast<UpdateDialogModel *>(opened->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    // Acts through the model, as the button would; the task ends only if the model's close request
    // really closes the dialog.
    model->later();
    test::await(std::move(showing), &clock);
    EXPECT_EQ(prefs->store()->getString(QStringLiteral("update_check_dismissed_version")), QStringLiteral("1.4.0"));

    Task<void> forced = showUpdateDialog(offer(true), false);
    settle();
    EXPECT_FALSE(opened->property("dismissible").toBool());
    finish(QVariant());
    test::await(std::move(forced), &clock);

    for (const char *name : {"UpdateProgressDialog", "UpdateErrorDialog"}) {
        // The dialog gets a plain pointer to this object, so it is declared outside the task and
        // lives until the dialog has been awaited.
        UpdateProgressModel progress;
        progress.setValue(0.5);
        QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(&progress)},
                               {QStringLiteral("message"), QStringLiteral("失败")},
                               {QStringLiteral("offerBrowser"), true}};
        if (QByteArray(name) == "UpdateErrorDialog") {
            properties.remove(QStringLiteral("model"));
        }
        auto shown = DialogService::instance().showCommonDialog(
            QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/update/%1.qml").arg(QLatin1String(name))), properties,
            false);
        settle();
        ASSERT_TRUE(opened) << name;
        finish(true);
        EXPECT_TRUE(test::await(std::move(shown), &clock)) << name;
    }
}

} // namespace
} // namespace vesk::account
