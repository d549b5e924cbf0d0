#include "shell/boot.h"

#include "account/security/encrypted_profile_files.h"
#include "common/app_path.h"
#include "log/board_logger.h"
#include "log/crash_reporter.h"
#include "log/stack_trace.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/timeout.h"
#include "shell/boot_diagnostics.h"
#include "shell/webview_check.h"
#include "state/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace vesk::boot {

bool isWebViewTitleBarProcess(const QStringList &arguments)
{
    return arguments.contains(QString::fromLatin1(webViewTitleBarArgument));
}

Task<void> prepareWebViewRuntime()
{
    try {
        BootDiagnostics::step(QStringLiteral("main:webview2-check"),
                              QStringLiteral("installed=") +
                                  (WebView2Check::isInstalled() ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        BootDiagnostics::error(QStringLiteral("webview2-check"), std::current_exception());
    }
    std::exception_ptr failure;
    try {
        co_await initVeskWebViewEnvironment();
        BootDiagnostics::step(QStringLiteral("main:webview2-env-ready"),
                              QStringLiteral("custom=") +
                                  (veskWebViewEnvironment() ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        BootDiagnostics::error(QStringLiteral("webview2-env-init"), failure);
    }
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

bool deliverGuarded(const std::function<bool()> &deliver) noexcept
{
    try {
        return deliver();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            BootDiagnostics::error(QStringLiteral("platform-dispatcher"), error, currentStackTrace());
        } catch (...) {
        }
        try {
            CrashReporter::report(error, currentStackTrace());
        } catch (...) {
        }
        return false;
    }
}

void recordTermination() noexcept
{
    try {
        const std::exception_ptr error = std::current_exception();
        if (error)
            BootDiagnostics::error(QStringLiteral("terminate"), error, currentStackTrace());
        else
            BootDiagnostics::error(QStringLiteral("terminate"), QStringLiteral("terminate called without an error"),
                                   currentStackTrace());
    } catch (...) {
    }
}

std::expected<bool, QString> openPreferencesWithRecovery(const QString &path)
{
    auto opened = PreferencesStore::open(path);
    if (opened) {
        return false;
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
    return true;
}

Task<void> reportFailedStart(std::exception_ptr error, std::chrono::milliseconds limit)
{
    const QString stack = currentStackTrace();
    try {
        BootDiagnostics::error(QStringLiteral("zone-guarded"), error, stack);
    } catch (...) {
    }
    CrashReporter::report(error, stack);
    // The reporter tells no end of its sends; they are few and short, so a look every tenth of a second is enough.
    const qint64 until = Clock::instance().monotonicMs() + limit.count();
    while (CrashReporter::sendsInFlight() > 0 && Clock::instance().monotonicMs() < until) {
        co_await sleepFor(std::chrono::milliseconds(100));
    }
}

namespace {

// Plain files of this folder last modified before `before`; links are left alone, whatever they point to.
QFileInfoList filesBefore(const QString &folder, const QDateTime &before)
{
    QFileInfoList out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink() && entry.lastModified() < before) {
            out.append(entry);
        }
    }
    return out;
}

// A temporary of the preferences, or of a copy of damaged preferences or of a damaged configuration
// ("config.<time>.corrupt", "<preferences>.<time>.corrupt").
// The name the atomic writer's temporary of `target` has.
bool isWriterTemporaryOf(const QString &name, const QString &target)
{
    return platform::isAtomicWriteTemporary(name) && name.size() == target.size() + 11 && name.startsWith(target) &&
           name[target.size()] == u'.';
}

bool isPreferencesTemporary(const QString &name, const QString &preferencesName)
{
    // Today's writer, and the name the earlier one (QSaveFile) gave its temporary.
    if (isWriterTemporaryOf(name, preferencesName) || PreferencesStore::isTemporaryName(name, preferencesName)) {
        return true;
    }
    if (platform::isAtomicWriteTemporary(name)) {
        const QString target = name.left(name.size() - 11);
        return target.endsWith(QStringLiteral(".corrupt")) &&
               (target.startsWith(QStringLiteral("config.")) ||
                target.startsWith(QFileInfo(preferencesName).completeBaseName() + u'.'));
    }
    const QString target = name.left(name.size() - 7);
    if (!target.endsWith(QStringLiteral(".corrupt")) || !PreferencesStore::isTemporaryName(name, target)) {
        return false;
    }
    return target.startsWith(QStringLiteral("config.")) ||
           target.startsWith(QFileInfo(preferencesName).completeBaseName() + u'.');
}

// "<id>.yaml" for a valid profile id: the id, else none.
std::optional<QString> profileIdOf(const QString &name)
{
    static const QString extension = QStringLiteral(".yaml");
    if (!name.endsWith(extension)) {
        return std::nullopt;
    }
    const QString id = name.left(name.size() - extension.size());
    return AppPath::isValidProfileId(id) ? std::optional<QString>(id) : std::nullopt;
}

// "<id>.yaml.<6 characters>.tmp" (the atomic writer's) or "<id>.yaml.<time>.<n>.tmp" (an earlier writer's) for a
// valid profile id.
bool isProfileTemporary(const QString &name)
{
    if (platform::isAtomicWriteTemporary(name)) {
        const QString target = name.left(name.size() - 11);
        return target.endsWith(QStringLiteral(".yaml")) && profileIdOf(target).has_value();
    }
    const qsizetype yaml = name.indexOf(QStringLiteral(".yaml."));
    return yaml > 0 && profileIdOf(name.left(yaml + 5)) &&
           account::EncryptedProfileFiles::isTemporaryName(name, name.left(yaml + 5));
}

// The saved copies of damaged preferences and configurations ("<name>.corrupt", "<name>.<time>.corrupt"), read
// once and only when asked.
class DamagedCopies {
public:
    explicit DamagedCopies(QDir folder) : folder(std::move(folder)) {}

    bool mention(const QString &id)
    {
        if (!texts) {
            texts.emplace();
            const QFileInfoList copies =
                folder.entryInfoList({QStringLiteral("*.corrupt")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
            for (const QFileInfo &copy : copies) {
                QFile file(copy.filePath());
                if (file.open(QIODevice::ReadOnly)) {
                    texts->append(file.read(kMaxCopyBytes));
                }
            }
        }
        const QByteArray needle = id.toUtf8();
        return std::ranges::any_of(*texts, [&needle](const QByteArray &text) { return text.contains(needle); });
    }

private:
    // Preferences are small; a copy larger than this is not one, and what is read of it still counts.
    static constexpr qint64 kMaxCopyBytes = 64 * 1024 * 1024;
    QDir folder;
    std::optional<QList<QByteArray>> texts;
};

} // namespace

SweepResult sweepDebris(const DebrisSweep &sweep)
{
    SweepResult result;
    const auto remove = [&result](const QFileInfo &file, const QString &shown) {
        (QFile::remove(file.filePath()) ? result.removed : result.failed).append(shown);
    };
    const QFileInfo preferences(sweep.preferencesFile);
    const QFileInfoList homeFiles = filesBefore(preferences.absolutePath(), sweep.startedAt);
    for (const QFileInfo &file : homeFiles) {
        if (isPreferencesTemporary(file.fileName(), preferences.fileName()) ||
            platform::isAtomicWriteTemporary(file.fileName())) {
            remove(file, file.fileName());
        }
    }
    for (const QString &folder : sweep.writerFolders) {
        const QString prefix = QDir(preferences.absolutePath()).relativeFilePath(folder) + u'/';
        for (const QFileInfo &file : filesBefore(folder, sweep.startedAt)) {
            if (platform::isAtomicWriteTemporary(file.fileName())) {
                remove(file, prefix + file.fileName());
            }
        }
    }
    DamagedCopies damaged(preferences.absoluteDir());
    for (const QFileInfo &file : filesBefore(sweep.profilesDir, sweep.startedAt)) {
        const QString name = file.fileName();
        const QString shown = QStringLiteral("profiles/") + name;
        if (isProfileTemporary(name) || platform::isAtomicWriteTemporary(name)) {
            remove(file, shown);
            continue;
        }
        const std::optional<QString> id = profileIdOf(name);
        if (!id) {
            continue;
        }
        // An empty profile file reads as no profile at all, and a missing one is downloaded again where an empty one
        // is not.
        if (file.size() == 0) {
            remove(file, shown);
            continue;
        }
        // Preferences read whole after a damaged start name only the profiles that start salvaged; the copy of the
        // damaged ones may still name the rest, which the user can then get back.
        if (sweep.referencedProfiles && !sweep.referencedProfiles->contains(*id) && !damaged.mention(*id)) {
            remove(file, shown);
        }
    }
    return result;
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
