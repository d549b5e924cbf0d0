#pragma once

#include "runtime/task.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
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

// The panel SDK's log line for a level and message; none below 800.
std::optional<QString> sdkLogLine(int level, const QString &message, const QDateTime &now);

// Opens the preferences file. A file that does not parse is recorded ("shared-prefs-corrupt"), copied to its path +
// ".corrupt", deleted and opened again (empty). The error is the reason it could not be opened at all.
std::expected<void, QString> openPreferencesWithRecovery(const QString &path);

// Reads the saved panel token: the secure store (5 s, one retry 300 ms later), then the preferences key.
// True when a non-empty token was found.
using SecureRead = std::function<Task<std::optional<QString>>()>;
using PrefsRead = std::function<std::optional<QString>()>;
Task<bool> readHasToken(SecureRead secure, PrefsRead prefs);

} // namespace boot
} // namespace vesk
