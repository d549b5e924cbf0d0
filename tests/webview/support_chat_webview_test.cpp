#include "account/features/auth/providers/board_user_provider.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "models/app_state.h"
#include "models/config.h"
#include "pump_until.h"
#include "shell/webview_check.h"
#include "state/global_state.h"
#include "state/provider_container.h"
#include "ui/account/support/support_chat.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <gtest/gtest.h>

// The support chat panel with the real embedded web view in a real window (run under Xvfb): the loopback page
// loads through the server's host check, the page reaches no local file and no bridge into the client, and a retry
// moves the kept view to the new page.
namespace vesk::account {
namespace {

class SupportChatWebView : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        // The chat identity reads the current profile, as start-up leaves the application state.
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setConfig(models::Config{});
        DomainUser user;
        user.email = QStringLiteral("web@example.com");
        state.read(userInfoProvider.notifier()).setState(user);
        chat.setState(&state);
        // The chat lives for the process: the connection ends with this test's engine, not with the program.
        QObject::connect(&chat, &SupportChat::pageConsole, &engine, [this](int, const QString &line) {
            if (line.startsWith(QStringLiteral("probe "))) {
                probes << line.mid(6);
            }
        });
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport Vesk\n"
                        "ApplicationWindow { width: 900; height: 700; visible: true; SupportChatPanel {} }");
        ASSERT_FALSE(engine.rootObjects().isEmpty());
    }
    // Runs a script in the page that logs "probe <name>=<value>" and waits for that line.
    QString probe(const QString &name, const QString &expression)
    {
        probes.clear();
        emit chat.runScript(QStringLiteral("Promise.resolve(") + expression +
                            QStringLiteral(").then(function(v){console.log('probe ") + name +
                            QStringLiteral("='+v);});"));
        pumpUntil([&] { return !probes.isEmpty(); }, 20000);
        return probes.isEmpty() ? QStringLiteral("<no answer>") : probes.first().section(u'=', 1);
    }
    bool loaded()
    {
        return pumpUntil([&] { return !chat.isLoading() || chat.hasError(); }) && !chat.hasError();
    }

    ProviderContainer state;
    SupportChat &chat = SupportChat::instance();
    QStringList probes;
    QQmlApplicationEngine engine;
};

TEST_F(SupportChatWebView, LoadsTheLoopbackPageWithoutLocalAccessAndRetriesInTheSameView)
{
    // An https script that cannot be reached: the page itself loads and says so.
    chat.show({.salesmartlyToken = QStringLiteral("https://127.0.0.1:9/chat.js")});
    const QUrl first = chat.initialUrl();
    ASSERT_TRUE(loaded()) << chat.errorText().toStdString();
    EXPECT_EQ(probe(QStringLiteral("host"), QStringLiteral("location.host")),
              QStringLiteral("localhost:") + QString::number(first.port()));
    EXPECT_EQ(probe(QStringLiteral("bridge"), QStringLiteral("typeof qt")), QStringLiteral("undefined"));
    EXPECT_EQ(probe(QStringLiteral("file"), QStringLiteral("fetch('file:///etc/hostname').then(function(){return "
                                                           "'read';},function(){return 'blocked';})")),
              QStringLiteral("blocked"));
    pumpUntil([&] {
        return probe(QStringLiteral("loading"), QStringLiteral("document.getElementById('ss_loading').textContent")) ==
               appLocalizations().loadFailedCheckNetwork();
    });
    EXPECT_EQ(probe(QStringLiteral("loading"), QStringLiteral("document.getElementById('ss_loading').textContent")),
              appLocalizations().loadFailedCheckNetwork());

    const QString handle = chat.keepAlive();
    chat.retry();
    const QUrl second = chat.initialUrl();
    ASSERT_NE(second.port(), first.port());
    ASSERT_TRUE(loaded()) << chat.errorText().toStdString();
    EXPECT_EQ(chat.keepAlive(), handle);
    EXPECT_EQ(probe(QStringLiteral("port"), QStringLiteral("location.port")), QString::number(second.port()));
}

// Stands in for the system browser: the addresses handed to it.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~BrowserRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

// A script in the chat page cannot take the panel away from the chat: another site opens in the browser, a local
// file or another local port nowhere, and the page stays; its own address still loads.
TEST_F(SupportChatWebView, ThePageCannotTakeThePanelElsewhere)
{
    BrowserRecorder browser;
    chat.show({.salesmartlyToken = QStringLiteral("https://127.0.0.1:9/chat.js")});
    const QUrl page = chat.initialUrl();
    ASSERT_TRUE(loaded()) << chat.errorText().toStdString();
    const QString elsewhere = QStringLiteral("https://127.0.0.1:9/elsewhere");
    for (const QString &target : {elsewhere, QStringLiteral("http://localhost:9/"),
                                  QStringLiteral("file:///etc/hostname"), QStringLiteral("data:text/html,gone")}) {
        emit chat.runScript(QStringLiteral("location.href = '") + target + QStringLiteral("';"));
        // Time for a navigation that would happen to begin.
        pumpUntil([] { return false; }, 1500);
        EXPECT_EQ(probe(QStringLiteral("where"), QStringLiteral("location.href")), page.toString())
            << target.toStdString();
        EXPECT_FALSE(chat.hasError()) << target.toStdString();
    }
    EXPECT_EQ(browser.opened, QStringList{elsewhere});
    emit chat.runScript(QStringLiteral("location.href = location.origin + '/?again';"));
    EXPECT_TRUE(pumpUntil(
        [&] { return probe(QStringLiteral("search"), QStringLiteral("location.search")) == QStringLiteral("?again"); },
        20000));
}

} // namespace
} // namespace vesk::account

int main(int argc, char **argv)
{
    // Chromium's sandbox needs privileges a test machine's container may not grant.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // As the client's start-up readies it: the web engine is loaded by the first web view's import.
    vesk::prepareForWebViews();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "support_chat_webview_test.moc"
