/*
 * Detects the web engine's QML module, chooses the profile folder for web views and applies the
 * process-wide settings they need. The cached answer, the environment and the test overrides are
 * function-local statics reached through small accessors that return references, so every function
 * here shares the same state. An empty override selects the built-in probe or folder check.
 * Setting up the environment walks the candidate folders in order and stops at the first that
 * reports no failure text.
 */
#include "shell/webview_check.h"

#include "log/file_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>

namespace vesk {

namespace {

// Empty means not probed yet, which differs from a stored false.
std::optional<bool> &cachedAnswer()
{
    static std::optional<bool> answer;
    return answer;
}

WebView2Check::Probe &probeOverride()
{
    static WebView2Check::Probe probe;
    return probe;
}

// Holds a value only after a folder was accepted; that value makes later initialisation calls
// return at once.
std::optional<WebViewEnvironment> &environment()
{
    static std::optional<WebViewEnvironment> env;
    return env;
}

WebViewEnvironmentFactory &factoryOverride()
{
    static WebViewEnvironmentFactory factory;
    return factory;
}

// Turns each UTF-16 unit outside ASCII letters, digits, '.', '_' and '-' into one underscore, so
// the result is a single path component: "My App" would give "My_App", while "Vesk" passes
// unchanged.
QString brandFolder()
{
    QString out;
    for (const QChar c : QStringLiteral("Vesk")) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                          u == '_' || u == '-';
        out.append(keep ? c : QLatin1Char('_'));
    }
    return out.isEmpty() ? QStringLiteral("Vesk") : out;
}

// None means success; a text is the reason for the failure.
std::optional<QString> createEnvironment(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create the folder");
    }
    // Creating a real file tests write access directly. The X's become a unique suffix, so
    // parallel starts do not collide, and the destructor deletes the file on return.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".probe-XXXXXX")));
    if (!probe.open()) {
        return QStringLiteral("the folder is not writable");
    }
    return std::nullopt;
}

const FileLogger &logger()
{
    static const FileLogger instance(QStringLiteral("vesk_webview_environment"));
    return instance;
}

} // namespace

bool WebView2Check::probeRuntime()
{
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    // Looks only for the module's descriptor file, so nothing of the engine is loaded.
    return QFile::exists(QDir(imports).filePath(QStringLiteral("QtWebEngine/qmldir")));
}

bool WebView2Check::isInstalled()
{
    std::optional<bool> &answer = cachedAnswer();
    if (!answer) {
        try {
            answer = probeOverride() ? probeOverride()() : probeRuntime();
        } catch (...) {
            // A probe that throws counts as not installed, and that answer is cached too.
            answer = false;
        }
    }
    return *answer;
}

void WebView2Check::setProbeForTests(Probe probe)
{
    probeOverride() = std::move(probe);
    // Without this, an answer cached earlier would keep the new probe from ever running.
    cachedAnswer().reset();
}

QStringList webViewCandidateUserDataFolders()
{
    // The order is the order of preference. Either location may be missing, so the list has zero
    // to two entries; a cache folder "/home/u/.cache" yields "/home/u/.cache/Vesk/WebView2".
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        folders << QDir(cache).filePath(brandFolder() + QStringLiteral("/WebView2"));
    }
    const QString temp = qEnvironmentVariable("TEMP");
    if (!temp.isEmpty()) {
        folders << QDir(temp).filePath(brandFolder() + QStringLiteral("/WebView2"));
    }
    return folders;
}

Task<void> initVeskWebViewEnvironment()
{
    // Only success is remembered: after a failed round, another call tries all candidates again.
    if (environment()) {
        co_return;
    }
    const QStringList candidates = webViewCandidateUserDataFolders();
    if (candidates.isEmpty()) {
        logger().warning(QStringLiteral("LOCALAPPDATA / TEMP 环境变量都为空, 跳过 WebViewEnvironment 自定义"));
        co_return;
    }
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &folder = candidates[i];
        std::optional<QString> failure;
        try {
            failure = factoryOverride() ? factoryOverride()(folder) : createEnvironment(folder);
        } catch (const std::exception &e) {
            // The exception becomes an ordinary failure text, so the loop still reaches the next
            // candidate.
            failure = QString::fromUtf8(e.what());
        }
        if (!failure) {
            environment() = WebViewEnvironment{folder};
            logger().info(QStringLiteral("WebViewEnvironment 创建成功, userDataFolder=") + folder);
            co_return;
        }
        environment().reset();
        // With two candidates, a failure at index 0 warns and goes on, and one at index 1 logs the
        // error. The coroutine then finishes normally with no environment, so callers learn of it
        // only from veskWebViewEnvironment().
        if (i + 1 < candidates.size()) {
            logger().warning(QStringLiteral("userDataFolder=") + folder + QStringLiteral(" 不可用 (") + *failure +
                             QStringLiteral("), 尝试下一个候选"));
        } else {
            logger().error(
                QStringLiteral("所有 userDataFolder 候选都失败, 退化到默认路径 (Program Files 装机仍会失败)"),
                *failure);
        }
    }
}

const std::optional<WebViewEnvironment> &veskWebViewEnvironment()
{
    return environment();
}

void setWebViewEnvironmentFactoryForTests(WebViewEnvironmentFactory factory)
{
    // An environment already made stays in place, so the new factory is used only once that has
    // been reset.
    factoryOverride() = std::move(factory);
}

void resetWebViewEnvironmentForTests()
{
    environment().reset();
}

void allowWebViewsForRoot()
{
    // The web engine will not start its sandbox for root and ends the whole process instead, the moment the first
    // web view (the captcha, the support chat) opens. Run as root, the client therefore starts web views unsandboxed,
    // which is the engine's own answer for that case; everyone else keeps the sandbox, and a choice already made in
    // the environment stands.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        logger().warning(QStringLiteral("以 root 运行: 网页视图不使用沙箱"));
    }
}

void prepareForWebViews()
{
    allowWebViewsForRoot();
    // Qt requires this attribute to be set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan) {
        // Vulkan is kept when already selected; any other choice gives way to OpenGL. This must
        // happen before the first window sets up its scene graph.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
}

} // namespace vesk
