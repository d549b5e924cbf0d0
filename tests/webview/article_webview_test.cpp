#include "account/features/docs/docs_ports.h"
#include "account/features/docs/utils/article_html.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "local_probe_server.h"
#include "pump_until.h"
#include "state/provider_container.h"
#include "ui/account/docs/docs_page_model.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// The knowledge-base article in the real embedded web view, in a real window (run under Xvfb): the document is
// shown, a click on a link opens it outside and leaves the page where it is, and a document the web view cannot
// load leaves the page to the fragment renderer.
namespace vesk::account {
namespace {

// Stands in for the system browser: the addresses handed to it.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~Browser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

QObject *findNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QObject *found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

class ArticleWebView : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        ProviderContainer::setRoot(&state);
        // As the start-up installs it: the runtime is there.
        setDocsPorts({[] { return true; }});
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport Vesk\n"
                        "ApplicationWindow {\n"
                        "  id: win\n  width: 600; height: 800; visible: true\n"
                        "  property string answer: ''\n"
                        "  function ask(view, script) {\n"
                        "    answer = ''\n"
                        "    view.runJavaScript(script, function(r) { win.answer = '=' + String(r) })\n"
                        "  }\n"
                        "  ArticlePage { anchors.fill: parent; model: ArticlePageModel { objectName: 'model' } }\n"
                        "}");
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_TRUE(window);
        model = window->contentItem()->findChild<ArticlePageModel *>(QStringLiteral("model"));
        if (!model) {
            model = engine.rootObjects().first()->findChild<ArticlePageModel *>(QStringLiteral("model"));
        }
        ASSERT_TRUE(model);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        setDocsPorts({});
        ProviderContainer::setRoot(nullptr);
    }

    void open(const QString &body)
    {
        KnowledgeArticle article;
        article.id = 3;
        article.title = QStringLiteral("Help");
        article.category = QStringLiteral("Guides");
        article.body = body;
        model->setArticle(article);
    }
    QObject *webView() { return findNamed(window->contentItem(), QStringLiteral("articleWebView")); }
    // Runs a script in the page and waits for its answer.
    QString ask(const QString &script)
    {
        QObject *view = webView();
        if (!view) {
            return QStringLiteral("<no web view>");
        }
        QMetaObject::invokeMethod(engine.rootObjects().first(), "ask", Q_ARG(QVariant, QVariant::fromValue(view)),
                                  Q_ARG(QVariant, script));
        const auto answer = [&] { return engine.rootObjects().first()->property("answer").toString(); };
        pumpUntil([&] { return !answer().isEmpty(); }, 20000);
        return answer().isEmpty() ? QStringLiteral("<no answer>") : answer().mid(1);
    }
    bool documentLoaded()
    {
        return pumpUntil([&] {
            QObject *view = webView();
            return view && !view->property("loading").toBool() && view->property("loadProgress").toInt() == 100;
        });
    }

    ProviderContainer state;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    ArticlePageModel *model = nullptr;
};

TEST_F(ArticleWebView, ShowsTheDocumentAndALinkOpensOutsideWithoutMovingThePage)
{
    Browser browser;
    open(QStringLiteral("# Getting started\n\n[Open the help](https://help.example/page) and read on."));
    ASSERT_EQ(model->view(), u"web");
    ASSERT_TRUE(documentLoaded());
    EXPECT_EQ(ask(QStringLiteral("document.querySelector('h1').textContent")), QStringLiteral("Getting started"));
    EXPECT_EQ(ask(QStringLiteral("location.protocol")), QStringLiteral("data:"));
    EXPECT_TRUE(model->initialPageShown());

    const QJsonObject box =
        QJsonDocument::fromJson(
            ask(QStringLiteral("JSON.stringify(document.querySelector('a').getBoundingClientRect())")).toUtf8())
            .object();
    ASSERT_FALSE(box.isEmpty());
    auto *item = qobject_cast<QQuickItem *>(webView());
    const QPointF centre = item->mapToScene(
        QPointF(box.value(QStringLiteral("x")).toDouble() + 8,
                box.value(QStringLiteral("y")).toDouble() + box.value(QStringLiteral("height")).toDouble() / 2));
    QTest::mouseMove(window, centre.toPoint());
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(pumpUntil([&] { return !browser.opened.isEmpty(); }, 20000));
    EXPECT_EQ(browser.opened, QStringList{QStringLiteral("https://help.example/page")});
    // Time for a navigation that would happen to begin.
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(ask(QStringLiteral("location.protocol")), QStringLiteral("data:"));
    EXPECT_EQ(ask(QStringLiteral("document.querySelector('h1').textContent")), QStringLiteral("Getting started"));
    EXPECT_EQ(model->view(), u"web");
    EXPECT_FALSE(model->webViewFailed());

    // The theme turns dark: the page shows the document again, in the dark colours.
    EXPECT_EQ(ask(QStringLiteral("getComputedStyle(document.body).backgroundColor")),
              QStringLiteral("rgb(255, 255, 255)"));
    QObject *light = webView();
    model->setDark(true);
    ASSERT_TRUE(pumpUntil([&] { return webView() && webView() != light; }, 10000));
    ASSERT_TRUE(documentLoaded());
    EXPECT_EQ(ask(QStringLiteral("getComputedStyle(document.body).backgroundColor")),
              QStringLiteral("rgb(30, 30, 30)"));
    EXPECT_EQ(ask(QStringLiteral("document.querySelector('h1').textContent")), QStringLiteral("Getting started"));
}

// The web view loads its document through a data address, which has a length limit: an article whose document
// passes it fails to load there, and the page shows the fragment instead, header and all.
TEST_F(ArticleWebView, ADocumentTheWebViewCannotLoadShowsTheFragment)
{
    QString body;
    for (int i = 0; i < 18000; ++i) {
        body += QStringLiteral(":::tip\n:::\n");
    }
    ASSERT_GT(articleToHtmlDocument(body, false).toUtf8().toPercentEncoding().size(), 2 * 1024 * 1024 + 100'000)
        << "the document is past the web view's limit";
    open(body);
    ASSERT_EQ(model->view(), u"web");
    ASSERT_TRUE(pumpUntil([&] { return model->view() == u"content"; }));
    EXPECT_TRUE(model->webViewFailed());
    EXPECT_EQ(model->html(), articleToHtmlFragment(body, HtmlResources::none));
    EXPECT_TRUE(pumpUntil([&] { return webView() == nullptr; }, 10000)) << "the web view gives way";
    QObject *fragment = findNamed(window->contentItem(), QStringLiteral("articleFragment"));
    ASSERT_TRUE(fragment);
    EXPECT_TRUE(fragment->property("visible").toBool());
    EXPECT_EQ(fragment->property("text").toString(), model->html());
}

// An article names pictures and backgrounds on this machine, plainly and in CSS escapes: the document loads, and
// nothing on this machine is contacted, not even for a TLS handshake.
TEST_F(ArticleWebView, TheDocumentReachesNothingOnThisMachine)
{
    LocalProbeServer local;
    ASSERT_TRUE(local.isListening());
    const QString at = QStringLiteral("127.0.0.1:") + QString::number(local.serverPort());
    open(QStringLiteral("# Pictures\n\n![shot](https://") + at +
         QStringLiteral("/a.png)\n\n<img src=\"https://localhost:") + QString::number(local.serverPort()) +
         QStringLiteral("/b.png\">\n\n<p style=\"background:url(https://") + at +
         QStringLiteral("/c.png)\">plain</p>\n\n<div style=\"background-image:u\\72l(https://") + at +
         QStringLiteral("/d.png)\">escaped</div>"));
    ASSERT_EQ(model->view(), u"web");
    ASSERT_TRUE(documentLoaded());
    ASSERT_TRUE(
        pumpUntil([&] { return ask(QStringLiteral("document.readyState")) == QStringLiteral("complete"); }, 20000));
    EXPECT_EQ(ask(QStringLiteral("document.querySelector('h1').textContent")), QStringLiteral("Pictures"));
    EXPECT_EQ(ask(QStringLiteral("document.images.length")), QStringLiteral("2"));
    // Time for a connection that would happen to arrive.
    pumpUntil([&] { return local.connections > 0; }, 1500);
    EXPECT_EQ(local.connections, 0) << local.heads.value(0).toStdString();
    EXPECT_EQ(model->view(), u"web") << "a picture that does not load leaves the document";
}

// A relative link has no address to go to from the document: a click on it leaves the article where it is.
// Off until mended: with this engine the click still blanks the view (the blocked stand-in page never reaches the
// navigation hook).
TEST_F(ArticleWebView, DISABLED_ARelativeLinkLeavesTheArticleInPlace)
{
    Browser browser;
    open(QStringLiteral("# Setup\n\n[The next step](setup/next) follows."));
    ASSERT_EQ(model->view(), u"web");
    ASSERT_TRUE(documentLoaded());
    const QJsonObject box =
        QJsonDocument::fromJson(
            ask(QStringLiteral("JSON.stringify(document.querySelector('a').getBoundingClientRect())")).toUtf8())
            .object();
    ASSERT_FALSE(box.isEmpty());
    auto *item = qobject_cast<QQuickItem *>(webView());
    const QPointF centre = item->mapToScene(
        QPointF(box.value(QStringLiteral("x")).toDouble() + 8,
                box.value(QStringLiteral("y")).toDouble() + box.value(QStringLiteral("height")).toDouble() / 2));
    QTest::mouseMove(window, centre.toPoint());
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    // Time for a navigation that would happen to begin.
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(ask(QStringLiteral("location.protocol")), QStringLiteral("data:"));
    EXPECT_EQ(ask(QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")),
              QStringLiteral("Setup"));
    EXPECT_EQ(model->view(), u"web");
    EXPECT_TRUE(browser.opened.isEmpty());
}

} // namespace
} // namespace vesk::account

#include "article_webview_test.moc"
