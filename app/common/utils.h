#pragma once

#include "enum/enum.h"
#include "l10n/locale_name.h"

#include <QKeySequence>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

namespace utils {

// Current time in microseconds since the epoch followed by 8 random letters a-z.
QString id();
// A random version-4 UUID.
QString uuidV4();
// Layout class by content width: up to 600 mobile, up to 840 laptop, above (or not a number) desktop.
models::ViewMode getViewMode(double width);
// "hh:mm:ss" of a duration; "99:59:59" beyond 99 hours.
QString getTimeText(qint64 milliseconds);
QString getDateStringLast2(qint64 value);
// Name of the log-export archive: "Talmir_YYYY-MM-DD.zip" with today's local date.
QString logFile();
// Next label for a duplicate: "name(3)" -> "name(4)", "name" -> "name(1)".
QString getOverwriteLabel(const QString &label);
std::optional<Locale> getLocaleForString(const std::optional<QString> &text);
// The preferred local IP address (Wi-Fi and IPv4 first), or "".
QString getLocalIpAddress();
QKeySequence controlSingleActivator();
// Order of node names: case-insensitive by code units with exact ties broken by the exact text, so it is
// a strict weak ordering usable with std::sort.
int sortByChar(const QString &a, const QString &b);
// Pinyin of the first character of a text (the character itself when it is not Chinese); "" for "".
QString getPinyin(const QString &text);

} // namespace utils

// Fills each hook a caller left empty from `defaults`: a test gives only the hooks it scripts and the rest
// are the process's own.
template <typename Hooks, typename... Fields>
void fillMissingHooks(Hooks &hooks, const Hooks &defaults, Fields Hooks::*...members)
{
    ((hooks.*members ? void() : void(hooks.*members = defaults.*members)), ...);
}

// Only "http"/"https" URLs with a host, "mailto" and "tg" may leave the client.
bool isSafeExternalUrl(const std::optional<QUrl> &url);
// Opens a safe URL in an external application; false for anything refused or failed.
bool launchExternalSafely(const std::optional<QString> &text);
models::WebViewNavAction webViewNavAction(const std::optional<QUrl> &url, bool allowDataUrls);
// Scheme, host and port of an address, as "https://host:443": the scheme in lower case, the host in lower case
// without trailing dots, the scheme's own port when none is written. None without a host or a port.
std::optional<QString> urlOrigin(const QUrl &url);

} // namespace vesk
