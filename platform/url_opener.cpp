#include "platform/url_opener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace vesk::platform {

namespace {
UrlOpener *installedUrlOpener = nullptr;
} // namespace

UrlOpener &UrlOpener::instance()
{
    static XdgUrlOpener fallback;
    return installedUrlOpener ? *installedUrlOpener : fallback;
}

void UrlOpener::setInstance(UrlOpener *opener)
{
    installedUrlOpener = opener;
}

XdgUrlOpener::XdgUrlOpener(QString program, int settleMs) : program(std::move(program)), settleMs(settleMs) {}

QStringList XdgUrlOpener::arguments(const QUrl &url)
{
    // The encoded form begins with its scheme, so it can never pass as an option.
    return {QString::fromLatin1(url.toEncoded())};
}

void XdgUrlOpener::open(const QUrl &url, Done done)
{
    // Whichever comes first answers: the exit, a failed start, or the handler still running.
    auto answer = std::make_shared<Done>(std::move(done));
    const auto once = [answer](std::optional<QString> failure) {
        if (*answer) {
            const Done call = std::move(*answer);
            *answer = nullptr;
            call(std::move(failure));
        }
    };
    const QString found = program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : program;
    if (found.isEmpty()) {
        QTimer::singleShot(0, [once] { once(QStringLiteral("xdg-open is not installed")); });
        return;
    }
    // Not owned by a page: it lives until the handler answers, and a browser it started outlives it.
    auto *process = new QProcess;
    process->setProgram(found);
    process->setArguments(arguments(url));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, once](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) {
            once(std::nullopt);
        } else {
            once(status == QProcess::NormalExit ? QStringLiteral("xdg-open ended with status %1").arg(code)
                                                : QStringLiteral("xdg-open crashed"));
        }
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, once](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            once(QStringLiteral("xdg-open could not be started"));
            process->deleteLater();
        }
    });
    QTimer::singleShot(settleMs, process, [once] { once(std::nullopt); });
    process->start();
}

} // namespace vesk::platform
