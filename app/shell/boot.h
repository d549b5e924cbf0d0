#pragma once

#include "runtime/task.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <optional>

namespace vesk {

// Steps of the client's start that need neither a window nor the event loop's other work, kept apart so that
// tests drive them directly.
namespace boot {

inline constexpr std::chrono::seconds kStoreLimit{5};
inline constexpr std::chrono::milliseconds kTokenRetryPause{300};
inline constexpr std::chrono::seconds kFirstFrameWatch{8};
inline constexpr auto tokenKey = "vuzuzi_token";
// Arguments that mark the process as a web view's title-bar child.
inline constexpr auto webViewTitleBarArgument = "--vesk-webview-titlebar";

bool isWebViewTitleBarProcess(const QStringList &arguments);

// Delivers one event of the engine with the engine-level error hook around it: an error that no other code caught is
// recorded ("platform-dispatcher"), reported, and counts as handled (false: the event was not taken).
bool deliverGuarded(const std::function<bool()> &deliver) noexcept;
// An error that escapes every handler ends the process; its last words go to the boot log first.
void recordTermination() noexcept;

// The web-view runtime's check and the client's own environment for it: each recorded in the boot log, an error of
// either recorded ("webview2-check", "webview2-env-init") and the start going on without it.
Task<void> prepareWebViewRuntime();

// The panel SDK's log line for a level and message; none below 800.
std::optional<QString> sdkLogLine(int level, const QString &message, const QDateTime &now);

// Opens the preferences file. A file that does not parse is recorded ("shared-prefs-corrupt"), copied to its path +
// ".corrupt", deleted and opened again (empty): true then. The error is the reason it could not be opened at all.
std::expected<bool, QString> openPreferencesWithRecovery(const QString &path);

// How long a start that cannot go on waits for its crash report to leave before the process ends.
inline constexpr std::chrono::seconds kFailedStartReportLimit{5};
// A start that cannot go on (the preferences cannot be opened) is recorded and reported like every error that escapes
// the start ("zone-guarded"); the report, which travels on the event loop, gets up to `limit` to leave before the
// caller ends the process.
Task<void> reportFailedStart(std::exception_ptr error, std::chrono::milliseconds limit = kFailedStartReportLimit);

// What a client killed part-way through a write leaves in its own folders: temporaries of the preferences (and of
// the copies of damaged ones), which hold the obfuscated token and the subscription addresses; temporaries of
// profile files; the atomic writer's temporaries of any other file in the client's folders (the running
// configuration, the keys, the secure store); empty profile files; and profile files that the stored preferences no
// longer name, unless a saved copy of damaged preferences still names them. Only names of those patterns are touched,
// links never, and nothing modified at or after `startedAt`, the start of the process: what this client writes
// itself is newer.
struct DebrisSweep {
    QString preferencesFile;
    QString profilesDir;
    QDateTime startedAt;
    // The ids of the profiles the stored preferences name. None when they were not read whole (or not at all):
    // a profile file is then never taken for unreferenced.
    std::optional<QSet<QString>> referencedProfiles;
    // Further folders of the client's own whose writer's temporaries are debris (the secure store's).
    QStringList writerFolders;
};

struct SweepResult {
    // File names, the profiles folder's prefixed with "profiles/".
    QStringList removed;
    QStringList failed;
};

// Removes the debris. Run only while this process holds the single-instance lock: the temporaries of a running
// client are not debris.
SweepResult sweepDebris(const DebrisSweep &sweep);

// Reads the saved panel token: the secure store (5 s, one retry 300 ms later), then the preferences key.
// True when a non-empty token was found.
using SecureRead = std::function<Task<std::optional<QString>>()>;
using PrefsRead = std::function<std::optional<QString>()>;
Task<bool> readHasToken(SecureRead secure, PrefsRead prefs);

} // namespace boot
} // namespace vesk
