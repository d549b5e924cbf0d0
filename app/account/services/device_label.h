#pragma once

#include "runtime/task.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {
class PreferencesStore;
}

namespace vesk::account {

// The device suffix of the panel user agent, so that the panel's list of signed-in devices can tell this
// installation apart: "(<product name>; id=<install id>)".

struct ParsedDeviceUa {
    QString installId;
    std::optional<QString> deviceLabel;
    std::optional<QString> osLabel;
    bool operator==(const ParsedDeviceUa &) const = default;
};

// The operating system's product name; none when it cannot be read.
using DeviceInfoReader = std::function<std::optional<QString>()>;

class DeviceLabel {
public:
    static constexpr auto installIdKey = "vesk_install_id_v1";

    // Where the install id is kept and where the product name comes from; the process's preferences and the
    // system's product name unless set. Setting either forgets what was computed.
    static void setPreferences(PreferencesStore *store);
    static void setDeviceInfoReader(DeviceInfoReader reader);
    // Forgets the cached id and suffix (tests).
    static void resetCache();
};

// base + " " + the device suffix; the suffix is computed once per process and shared by every caller.
Task<QString> panelUserAgent(QString base);
Task<QString> buildDeviceSuffix();
// 8 lower-case hexadecimal digits, made once from secure random bytes and kept in the preferences.
Task<QString> installId();
// Printable ASCII without "(", ")" and ";", trimmed, at most 48 characters.
QString cleanUaField(const QString &text);
std::optional<ParsedDeviceUa> parseVeskDeviceUa(const QString &userAgent);

} // namespace vesk::account
