// Renders pages of the client into PNG pictures: every page under --pages (or the pages named on the command
// line), in each theme and locale, each in a real window with the Vesk module and the app's texts, fed by the
// stand-in core with the sample profile. scripts/screenshots.sh runs it under Xvfb.
#include "live_state.h"
#include "sample_profile.h"
#include "screen_context.h"
#include "tray_menu_shots.h"

#include "account/features/docs/docs_ports.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"

#include "shell/webview_check.h"
#include "stand-ins/core/stub_core_control.h"
#include "ui/account/shared/vesk_colors.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>

#include <memory>

Q_IMPORT_QML_PLUGIN(VeskPlugin)

namespace {

using vesk::screens::ScreenContext;

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The window every page is shown in; the page decides its size through its implicit size.
constexpr auto windowSource = R"QML(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    property url page
    property bool dark: false
    readonly property Item pageItem: loader.item
    width: loader.item && loader.item.implicitWidth > 0 ? loader.item.implicitWidth : 1000
    height: loader.item && loader.item.implicitHeight > 0 ? loader.item.implicitHeight : 700
    Material.theme: dark ? Material.Dark : Material.Light
    Material.accent: Material.Indigo
    color: Material.background
    Loader {
        id: loader
        anchors.fill: parent
        source: window.page
    }
}
)QML";

struct Shot {
    QString page;
    QString pageFile;
    QString theme;
    QString locale;
};

// Waits until the window has shown a frame and then has been quiet for a moment. Pages with endless animations
// (a pulsing orb, a spinner, an indeterminate bar) are never quiet: they are grabbed once the kit's entrances
// (300 ms at most) have run their course after the first frame.
void settle(QQuickWindow *window)
{
    constexpr qint64 quietMs = 150;
    constexpr qint64 entranceMs = 450;
    // The render thread emits frameSwapped, so the handler runs as a queued call, which may still be delivered
    // after this function returned: it shares what it writes instead of reaching into this frame, and it is bound
    // to a receiver of this call's own, whose end drops every call still queued for it.
    struct Frames {
        QElapsedTimer sinceFrame;
        QElapsedTimer sinceFirstFrame;
        bool framed = false;
    };
    const auto frames = std::make_shared<Frames>();
    {
        QObject receiver;
        QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [frames]() {
            if (!frames->framed)
                frames->sinceFirstFrame.start();
            frames->framed = true;
            frames->sinceFrame.restart();
        });
        // A page that never shows a frame is grabbed as it is, and the missing picture content shows it.
        QDeadlineTimer cap(3000);
        while (!cap.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (frames->framed &&
                (frames->sinceFrame.elapsed() > quietMs || frames->sinceFirstFrame.elapsed() > entranceMs))
                break;
        }
    }
}

QObject *findNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QObject *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// The texts of a page that the page cuts: elided or cut after their last line (`truncated`), or wrapped inside a word
// because one word is wider than the text's width. A text made to show only the start of something long (a node
// name, an address, a log line) says so with the property `mayCut`.
QStringList cutTexts(QQuickItem *item)
{
    QStringList cut;
    if (!item->isVisible() || item->opacity() <= 0 || item->property("mayCut").toBool())
        return cut;
    const QString text = item->property("text").toString();
    if (item->inherits("QQuickText") && !text.isEmpty() && item->width() > 0) {
        const int format = item->property("textFormat").toInt();
        const bool plain = format == 0 /* PlainText */ || (format == 2 /* AutoText */ && !Qt::mightBeRichText(text));
        if (item->property("truncated").toBool()) {
            cut << QStringLiteral("cut short: ") + text;
        } else if (plain && item->property("wrapMode").toInt() != 0 /* NoWrap */) {
            const QFontMetricsF metrics(item->property("font").value<QFont>());
            for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                if (metrics.horizontalAdvance(word) > item->width() + 0.5) {
                    cut << QStringLiteral("split inside \"%1\": ").arg(word) + text;
                    break;
                }
            }
        }
    }
    for (QQuickItem *child : item->childItems())
        cut += cutTexts(child);
    return cut;
}

// A page with an embedded web view (the knowledge-base article) is grabbed once the view has drawn its document.
void waitForWebView(QQuickWindow *window)
{
    QDeadlineTimer cap(20000);
    while (!cap.hasExpired()) {
        // A view the page replaced is gone before the look.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QObject *view = findNamed(window->contentItem(), QStringLiteral("articleWebView"));
        if (!view || (!view->property("loading").toBool() && view->property("loadProgress").toInt() == 100))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (findNamed(window->contentItem(), QStringLiteral("articleWebView"))) {
        QDeadlineTimer drawn(1000);
        while (!drawn.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settle(window);
    }
}

bool render(const Shot &shot, const QString &outDir, const vesk::test::StubCore &core, const QVariant &proxies,
            bool checkTexts)
{
    const auto locale = vesk::Locale::parse(shot.locale);
    if (!locale) {
        err() << "screens: not a locale: " << shot.locale << Qt::endl;
        return false;
    }
    vesk::AppLocalizations::load(*locale);
    // As the application's root does from the theme mode: the account palette follows the picture's theme.
    vesk::account::VeskColors::setDark(shot.theme == u"dark");

    // Declared before the engine, which may still warn while it is torn down.
    QList<QQmlError> warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, &engine,
                     [&warnings](const QList<QQmlError> &list) { warnings += list; });
    ScreenContext context(shot.theme == u"dark", shot.locale, QStringLiteral("127.0.0.1:%1").arg(core.controllerPort()),
                          core.secret(), proxies);
    engine.rootContext()->setContextProperty(QStringLiteral("screenContext"), &context);
    vesk::screens::LivePages livePages;
    engine.rootContext()->setContextProperty(QStringLiteral("livePages"), &livePages);

    QQmlComponent component(&engine);
    component.setData(windowSource, QUrl(QStringLiteral("qrc:/screens/Window.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("dark"), shot.theme == u"dark"},
                                               {QStringLiteral("page"), QUrl::fromLocalFile(shot.pageFile)}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        err() << "screens: " << shot.page << ": " << component.errorString() << Qt::endl;
        return false;
    }
    window->setTitle(QStringLiteral("%1 %2 %3").arg(shot.page, shot.theme, shot.locale));
    window->show();
    settle(window);
    waitForWebView(window);

    bool ok = true;
    if (!root->property("pageItem").value<QQuickItem *>()) {
        err() << "screens: " << shot.page << ": the page did not load" << Qt::endl;
        ok = false;
    }
    for (const QQmlError &warning : warnings) {
        err() << "screens: " << shot.page << ": " << warning.toString() << Qt::endl;
        ok = false;
    }
    if (checkTexts) {
        for (const QString &cut : cutTexts(window->contentItem())) {
            err() << "screens: " << shot.page << " " << shot.locale << ": " << cut << Qt::endl;
            ok = false;
        }
    }
    const QImage image = window->grabWindow();
    const QString file = QDir(outDir).filePath(QStringLiteral("%1-%2-%3.png").arg(shot.page, shot.theme, shot.locale));
    if (image.isNull() || !image.save(file)) {
        err() << "screens: cannot write " << file << Qt::endl;
        ok = false;
    }
    window->close();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("VESK_STAND_IN_CORE"))
        qputenv("VESK_STAND_IN_CORE", VESK_STAND_IN_CORE_DEFAULT);
    // Pages that save something (preferences, profiles, the proxy chain) write into a home of this run, never into
    // the developer's own.
    QTemporaryDir home;
    if (!home.isValid()) {
        err() << "screens: no temporary home folder: " << home.errorString() << Qt::endl;
        return 1;
    }
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, QDir(home.path()).filePath(QString::fromLatin1(name).toLower()).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    // As the client's start-up: web views can open, and the article page finds the runtime through its probe.
    vesk::prepareForWebViews();
    vesk::account::setDocsPorts({[] { return vesk::WebView2Check::isInstalled(); }});
    // Widgets for the tray menu's pictures.
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The pointer rests in the middle of the virtual screen, over the pages; the pictures show them untouched.
    if (QScreen *display = QGuiApplication::primaryScreen())
        QCursor::setPos(display, display->geometry().bottomRight());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders pages of the client into pictures."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("pages"), QStringLiteral("Folder of the page files <page>.qml."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("themes"), QStringLiteral("Themes, comma-separated (light,dark)."),
                      QStringLiteral("list"), QStringLiteral("light,dark")});
    parser.addOption({QStringLiteral("locales"), QStringLiteral("Locales, comma-separated (zh_CN,en,ja,ru)."),
                      QStringLiteral("list"), QStringLiteral("zh_CN,en,ja,ru")});
    parser.addOption({QStringLiteral("check-texts"),
                      QStringLiteral("Fail for every text a page cuts short or splits inside a word.")});
    parser.addPositionalArgument(QStringLiteral("page"), QStringLiteral("Pages to render (all when none)."));
    parser.process(app);
    if (!parser.isSet(QStringLiteral("pages")) || !parser.isSet(QStringLiteral("out"))) {
        err() << "screens: --pages and --out are required" << Qt::endl;
        return 2;
    }
    const QDir pagesDir(parser.value(QStringLiteral("pages")));
    QStringList pages = parser.positionalArguments();
    // The tray menu is no page of its own: drawn when every page is, or when named.
    const bool named = !pages.isEmpty();
    const bool trayMenu = !named || pages.removeAll(QStringLiteral("tray-menu")) > 0;
    if (!named) {
        for (const QFileInfo &info : pagesDir.entryInfoList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name))
            pages.append(info.completeBaseName());
    }
    const QString outDir = parser.value(QStringLiteral("out"));
    if (!QDir().mkpath(outDir)) {
        err() << "screens: cannot create " << outDir << Qt::endl;
        return 2;
    }

    vesk::test::StubCore core;
    core.writeConfig(vesk::screens::sampleProfile(core.baseConfig()));
    if (!core.start()) {
        err() << "screens: the stand-in core did not start: " << core.errorOutput() << Qt::endl;
        return 1;
    }
    if (!core.script(vesk::screens::sampleDelayScript())) {
        err() << "screens: the stand-in core refused the delay script" << Qt::endl;
        return 1;
    }
    const vesk::test::StubReply reply = core.get(QStringLiteral("/proxies"));
    const QVariant proxies = QJsonDocument::fromJson(reply.body).toVariant();
    const qsizetype proxyCount = proxies.toMap().value(QStringLiteral("proxies")).toMap().size();
    if (reply.status != 200 || proxyCount == 0) {
        err() << "screens: the stand-in core served no proxies (status " << reply.status << ")" << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "screens: the stand-in core serves " << proxyCount << " proxies and groups" << Qt::endl;
    vesk::screens::LiveState live(core);

    const bool checkTexts = parser.isSet(QStringLiteral("check-texts"));
    int failures = 0;
    for (const QString &page : pages) {
        const QString pageFile = pagesDir.absoluteFilePath(page + QStringLiteral(".qml"));
        if (!QFileInfo::exists(pageFile)) {
            err() << "screens: no page " << pageFile << Qt::endl;
            ++failures;
            continue;
        }
        for (const QString &theme : parser.value(QStringLiteral("themes")).split(u',', Qt::SkipEmptyParts)) {
            for (const QString &locale : parser.value(QStringLiteral("locales")).split(u',', Qt::SkipEmptyParts)) {
                if (!render({page, pageFile, theme, locale}, outDir, core, proxies, checkTexts))
                    ++failures;
            }
        }
    }
    if (trayMenu) {
        failures += vesk::screens::renderTrayMenus(
            outDir, parser.value(QStringLiteral("themes")).split(u',', Qt::SkipEmptyParts),
            parser.value(QStringLiteral("locales")).split(u',', Qt::SkipEmptyParts));
    }
    core.stop();
    QTextStream(stdout) << "screens: " << pages.size() << " page(s), " << failures << " failure(s), pictures in "
                        << outDir << Qt::endl;
    return failures == 0 ? 0 : 1;
}
