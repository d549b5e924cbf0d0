#include "shell/boot.h"

#include "log/board_logger.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/timeout.h"
#include "shell/boot_diagnostics.h"
#include "state/preferences.h"

#include <QFile>

namespace vesk::boot {

bool isWebViewTitleBarProcess(const QStringList &arguments)
{
    return arguments.contains(QString::fromLatin1(webViewTitleBarArgument));
}

std::optional<QString> sdkLogLine(int level, const QString &message, const QDateTime &now)
{
    if (level < 800) {
        return std::nullopt;
    }
    const QString levelText =
        level >= 1000 ? QStringLiteral("ERROR") : (level >= 900 ? QStringLiteral("WARNING") : QStringLiteral("INFO"));
    return formatLogTime(now) + QStringLiteral(" [") + levelText.leftJustified(7, QLatin1Char(' ')) +
           QStringLiteral("] [SDK] ") + message;
}

namespace {

// A copy through the atomic writer: a full disk must not leave an empty copy that passes for the original.
bool copyAside(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = source.readAll();
    return source.error() == QFileDevice::NoError && platform::writeFileAtomically(to, bytes).has_value();
}

} // namespace

std::expected<void, QString> openPreferencesWithRecovery(const QString &path)
{
    auto opened = PreferencesStore::open(path);
    if (opened) {
        return {};
    }
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        // Not a format error: passed on without a repair.
        return std::unexpected(opened.error());
    }
    probe.close();
    BootDiagnostics::error(QStringLiteral("shared-prefs-corrupt"),
                           QStringLiteral("FormatException: ") + opened.error());
    const QStringList candidates{path};
    BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-candidates"),
                          QStringLiteral("count=") + QString::number(candidates.size()));
    for (const QString &candidate : candidates) {
        if (!QFile::exists(candidate)) {
            continue;
        }
        const QString aside = candidate + QStringLiteral(".corrupt");
        if (!copyAside(candidate, aside)) {
            BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-purge-fail"),
                                  candidate + QStringLiteral(": cannot copy to ") + aside);
            continue;
        }
        if (!QFile::remove(candidate)) {
            BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-purge-fail"),
                                  candidate + QStringLiteral(": cannot delete"));
            continue;
        }
        BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-purged"), candidate);
    }
    auto reopened = PreferencesStore::open(path);
    if (!reopened) {
        BootDiagnostics::error(QStringLiteral("shared-prefs-retry-fail"), reopened.error());
        return std::unexpected(reopened.error());
    }
    BootDiagnostics::step(QStringLiteral("shared-prefs-recovered"));
    return {};
}

Task<bool> readHasToken(SecureRead secure, PrefsRead prefs)
{
    std::optional<QString> token;
    bool read = false;
    for (int attempt = 0; attempt < 2 && !read; ++attempt) {
        if (attempt > 0) {
            co_await sleepFor(kTokenRetryPause);
        }
        try {
            token = co_await withTimeout(secure(), kStoreLimit, QStringLiteral("secure store"));
            read = true;
        } catch (...) {
            token.reset();
        }
    }
    if (!token || token->isEmpty()) {
        token = prefs ? prefs() : std::nullopt;
    }
    co_return token && !token->isEmpty();
}

} // namespace vesk::boot
