/*
 * Shows a captcha page in the dialog's web view and turns whatever happens there into one awaited
 * CaptchaResult. solve() builds the page, publishes it through changed() and suspends. The page's
 * report, a main-frame load failure, the timer, a dismissal or the destructor then ends the run.
 * These routes meet in finish(), which takes the shared run pointer, so the first one to arrive
 * decides and later ones do nothing.
 */
#include "ui/account/auth/captcha_solver.h"

#include "common/qml_singleton.h"
#include "log/common_print.h"
#include "runtime/latest_wins_serializer.h"

#include <QFile>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QVariantMap>

#include <type_traits>

namespace vesk::account {

// Held by shared_ptr: the waiting coroutine keeps its own run alive after finish() has cleared the
// member, and the timer's callback can hold it weakly.
struct CaptchaSolver::Run {
    std::shared_ptr<vesk::detail::SharedOutcome<CaptchaResult>> outcome =
        std::make_shared<vesk::detail::SharedOutcome<CaptchaResult>>();
    Timer timer;
    CaptchaKind kind = CaptchaKind::recaptchaV2;
};

namespace {

// The channel's client script, placed inline in the page: a page under the panel's https origin may not load it
// from the client's own resources.
QString channelScript()
{
    // Read once per process. A resource that cannot be opened yields an empty string, and that
    // result is kept as well.
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return script;
}

} // namespace

CaptchaSolver::CaptchaSolver(QObject *parent) : QObject(parent) {}

QObject *CaptchaSolver::channel()
{
    if (!webChannel) {
        webChannel = new QQmlWebChannel(this);
        // The handler's callback captures this, so the handler is made a child of the solver and
        // goes with it.
        webChannel->registerObject(QString::fromLatin1(captchaHandlerName),
                                   new CaptchaHandler([this](const QVariant &message) { report(message); }, this));
    }
    return webChannel;
}

QHash<QString, QObject *> CaptchaSolver::publishedObjects()
{
    channel();
    return static_cast<QWebChannel *>(webChannel)->registeredObjects();
}

CaptchaSolver::~CaptchaSolver()
{
    // Without this a coroutine still waiting in solve() would never get an outcome.
    if (run) {
        finish(CaptchaResult::failed(CaptchaFailure::cancelled));
    }
}

static_assert(!std::is_default_constructible_v<CaptchaSolver>, "QML must take the singleton from create()");

CaptchaSolver &CaptchaSolver::instance()
{
    return sharedQmlSingleton<CaptchaSolver>([] { return new CaptchaSolver(nullptr); });
}

CaptchaSolver *CaptchaSolver::create(QQmlEngine *, QJSEngine *)
{
    return handToQmlEngine(instance());
}

Task<CaptchaResult> CaptchaSolver::solve(QString origin, CaptchaSpec spec)
{
    const QString kindName = captchaKindName(spec.kind);
    // Returns before the run check, so a request without a key leaves a run that is already open
    // untouched.
    if (spec.siteKey.isEmpty()) {
        commonPrint().log(QStringLiteral("[captcha] 面板开了 ") + kindName + QStringLiteral(" 但未下发 site key"));
        co_return CaptchaResult::failed(CaptchaFailure::missingSiteKey);
    }
    if (run) {
        dismiss();
    }
    auto current = std::make_shared<Run>();
    current->kind = spec.kind;
    run = current;
    // The callback holds the run weakly because the run owns the timer; a strong reference would
    // form a cycle. Comparing it with the current run keeps a late tick from ending a newer one.
    current->timer.start(readyLimit, [this, kindName, weak = std::weak_ptr<Run>(current)] {
        if (weak.lock() != run) {
            return;
        }
        commonPrint().log(QStringLiteral("[captcha] ") + kindName + QStringLiteral(" 控件 ") +
                          QString::number(readyLimit.count()) + QStringLiteral("s 未就绪,判定不可达"));
        finish(CaptchaResult::failed(CaptchaFailure::unreachable));
    });
    pageHtml = buildCaptchaHtml(spec);
    // The channel script must come before the page's first inline script, which may use it as soon
    // as it executes. With no plain <script> tag the index is -1 and the text goes to position 0.
    const qsizetype firstScript = pageHtml.indexOf(QStringLiteral("<script>"));
    pageHtml.insert(firstScript < 0 ? 0 : firstScript,
                    QStringLiteral("<script>") + channelScript() + QStringLiteral("</script>\n"));
    pageBase = QUrl(captchaWebViewOrigin(origin));
    height = spec.dialogHeight();
    // Emitted once run, html, base URL and height are all set, because the bindings read them
    // together.
    emit changed();
    co_return co_await vesk::detail::SharedOutcome<CaptchaResult>::wait(current->outcome);
}

void CaptchaSolver::finish(CaptchaResult result)
{
    // The first outcome decides; the rest find no run.
    const std::shared_ptr<Run> ending = std::exchange(run, nullptr);
    if (!ending) {
        return;
    }
    // The member is already null here, so a slot of changed() that calls back in finds no run, and
    // the local pointer keeps this one alive. The waiter gets its result last, after the dialog
    // has been told to close.
    ending->timer.stop();
    pageHtml.clear();
    emit changed();
    ending->outcome->setValue(std::move(result));
}

void CaptchaSolver::report(const QVariant &message)
{
    if (!run) {
        return;
    }
    // Anything but a map becomes an empty map, has no "ok" and ends as rejected. So does {ok:
    // "true"}, since only a real boolean counts. {ok: true} without a token finishes with neither
    // token nor failure.
    const QVariantMap map = message.typeId() == QMetaType::QVariantMap ? message.toMap() : QVariantMap();
    const QVariant ok = map.value(QStringLiteral("ok"));
    if (ok.typeId() == QMetaType::Bool && ok.toBool()) {
        const QVariant token = map.value(QStringLiteral("token"));
        finish(CaptchaResult{token.isValid() && !token.isNull() ? std::optional<QString>(token.toString())
                                                                : std::optional<QString>(),
                             std::nullopt});
        return;
    }
    commonPrint().log(QStringLiteral("[captcha] 控件回报失败: ") + map.value(QStringLiteral("reason")).toString());
    finish(CaptchaResult::failed(CaptchaFailure::rejected));
}

void CaptchaSolver::loadFailed(bool mainFrame, const QString &description)
{
    if (!run) {
        return;
    }
    if (!mainFrame) {
        commonPrint().log(QStringLiteral("[captcha] 子资源加载失败(忽略,不中断): ") + description);
        return;
    }
    commonPrint().log(QStringLiteral("[captcha] 主框架加载失败: ") + description);
    finish(CaptchaResult::failed(CaptchaFailure::unreachable));
}

QString CaptchaSolver::consoleLogLine(int level, const QString &message)
{
    if (level != 1 && level != 2) {
        return {};
    }
    // Styled console output starts with %c and is mostly decoration. "%cHello" is dropped, while
    // "%cTurnstile ready" passes on to the next filter, which applies to plain messages too.
    if (message.startsWith(QStringLiteral("%c"))) {
        const QString lower = message.toLower();
        if (!lower.contains(QStringLiteral("turnstile")) && !lower.contains(QStringLiteral("error")) &&
            !lower.contains(QStringLiteral("cloudflare"))) {
            return {};
        }
    }
    if (message.contains(QStringLiteral("OTS parsing")) || message.contains(QStringLiteral("Permissions-Policy")) ||
        message.contains(QStringLiteral("Unrecognized feature"))) {
        return {};
    }
    return QStringLiteral("[captcha-console] ") + (level == 1 ? QStringLiteral("WARNING") : QStringLiteral("ERROR")) +
           QStringLiteral(": ") + message.left(200);
}

void CaptchaSolver::consoleMessage(int level, const QString &message)
{
    const QString line = consoleLogLine(level, message);
    if (!line.isEmpty()) {
        commonPrint().log(line);
    }
}

void CaptchaSolver::dismiss()
{
    finish(CaptchaResult::failed(CaptchaFailure::cancelled));
}

} // namespace vesk::account
