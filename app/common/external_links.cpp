/*
 * Sends links opened through QDesktopServices to the platform's opener and reports those it could
 * not open. After install(), each link starts its own coroutine, which awaits openOutside() and
 * passes a failure text to reportUnopenedLink(). That report goes to the installed sink, or else
 * to the clipboard and a notifier.
 */
#include "common/external_links.h"

#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "log/common_print.h"
#include "platform/url_opener.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include <memory>

namespace vesk {

namespace {

std::function<void(const QString &, const QString &)> &unopenedSink()
{
    static std::function<void(const QString &, const QString &)> sink;
    return sink;
}

} // namespace

Task<std::optional<QString>> openOutside(QUrl url)
{
    using Outcome = detail::SharedOutcome<std::optional<QString>>;
    // The callback shares ownership, so the outcome stays alive for whichever of the callback and
    // the waiting coroutine finishes last.
    auto outcome = std::make_shared<Outcome>();
    platform::UrlOpener::instance().open(
        url, [outcome](std::optional<QString> failure) { outcome->setValue(std::move(failure)); });
    co_return co_await Outcome::wait(outcome);
}

void reportUnopenedLink(const QString &link, const QString &why)
{
    commonPrint().log(QStringLiteral("[link] 浏览器没有打开链接 (") + why + QStringLiteral(")"));
    // A sink replaces only the clipboard and notifier steps; the log line above is written either
    // way.
    if (const auto &sink = unopenedSink()) {
        sink(link, why);
        return;
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(link);
        }
    }
    const AppLocalizations &texts = appLocalizations();
    DialogService::instance().showNotifier(texts.openLinkFailed() + QStringLiteral(": ") + texts.copiedToClipboard());
}

void setUnopenedLinkSink(std::function<void(const QString &link, const QString &why)> sink)
{
    unopenedSink() = std::move(sink);
}

void ExternalLinkHandler::install()
{
    // QDesktopServices keeps just a pointer to the handler, so the object must outlive the
    // registrations.
    static ExternalLinkHandler handler;
    for (const char *scheme : {"http", "https", "mailto", "tg"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler, "open");
    }
}

void ExternalLinkHandler::open(const QUrl &url)
{
    const QString link = url.toString();
    // The lambda takes its data as parameters because the coroutine frame copies those; captures
    // would die with the temporary lambda at the first suspension.
    launch(QStringLiteral("open link"), [](QUrl target, QString text) -> Task<void> {
        const std::optional<QString> failure = co_await openOutside(std::move(target));
        if (failure) {
            reportUnopenedLink(text, *failure);
        }
    }(url, link));
}

} // namespace vesk
