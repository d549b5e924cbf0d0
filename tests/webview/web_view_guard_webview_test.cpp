#include "local_probe_server.h"
#include "pump_until.h"
#include "ui/common/web_view_guard.h"

#include <QQmlApplicationEngine>
#include <QQmlProperty>

#include <gtest/gtest.h>

// The web view guard on a real engine's profile (run under Xvfb): what it lets through reaches the network as
// asked, and a profile guarded without cookies neither keeps nor sends one, while one with them does both (so that
// the test sees the difference).
namespace vesk::account {
namespace {

// Serves a page that sets a cookie and names a picture on the same server, whose request then shows whether the
// cookie came back.
QByteArray cookiePage(const QByteArray &head)
{
    if (head.startsWith("GET /page")) {
        const QByteArray html = "<html><body><img src=\"/picture.png\"></body></html>";
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: probe=1; Path=/; Max-Age=3600\r\n"
               "Content-Length: " +
               QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
    }
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The head of the picture's request, once the page asked for it.
QByteArray pictureRequest(bool cookies)
{
    LocalProbeServer server(cookiePage);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Window\nimport QtWebEngine\n"
                    "Window { width: 400; height: 300; visible: true\n"
                    "  property alias view: view\n"
                    "  WebEngineView { id: view; anchors.fill: parent; profile: WebEngineProfile {} }\n"
                    "}");
    if (engine.rootObjects().isEmpty()) {
        return "<no window>";
    }
    QObject *view = engine.rootObjects().first()->property("view").value<QObject *>();
    QObject *profile = view ? view->property("profile").value<QObject *>() : nullptr;
    if (!guardWebProfile(profile, {[](const QUrl &) { return true; }, cookies})) {
        return "<no guard>";
    }
    view->setProperty("url", QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(server.serverPort())));
    const auto picture = [&] {
        for (const QByteArray &head : server.heads) {
            if (head.startsWith("GET /picture.png")) {
                return head;
            }
        }
        return QByteArray();
    };
    pumpUntil([&] { return !picture().isEmpty(); }, 30000);
    return picture().isEmpty() ? QByteArray("<no picture request>") : picture();
}

TEST(WebViewGuardEngine, WithoutCookiesNoRequestSendsOneBack)
{
    const QByteArray with = pictureRequest(true);
    ASSERT_TRUE(with.startsWith("GET /picture.png")) << with.toStdString();
    EXPECT_TRUE(with.contains("\r\nCookie: probe=1")) << "kept for the view's life: " << with.toStdString();

    const QByteArray without = pictureRequest(false);
    ASSERT_TRUE(without.startsWith("GET /picture.png")) << without.toStdString();
    EXPECT_FALSE(without.toLower().contains("\r\ncookie:")) << without.toStdString();
}

TEST(WebViewGuardEngine, AProfileThatStoresToDiskIsNotGuarded)
{
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtWebEngine\n"
                    "QtObject { property var profile: WebEngineProfile { storageName: 'kept'; offTheRecord: false } }");
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    QObject *profile = engine.rootObjects().first()->property("profile").value<QObject *>();
    ASSERT_TRUE(profile);
    ASSERT_FALSE(profile->property("offTheRecord").toBool());
    EXPECT_FALSE(guardWebProfile(profile, {[](const QUrl &) { return true; }, false}));
}

} // namespace
} // namespace vesk::account
