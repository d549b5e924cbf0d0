#include "core/launch_block.h"

#include <QRegularExpression>

namespace vesk {

QString smartAppControlStateName(SmartAppControlState state)
{
    switch (state) {
    case SmartAppControlState::off:
        return QStringLiteral("off");
    case SmartAppControlState::on:
        return QStringLiteral("on");
    case SmartAppControlState::evaluation:
        return QStringLiteral("evaluation");
    case SmartAppControlState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

SmartAppControlState readSmartAppControlState()
{
    // The state lives in the Windows registry ("VerifiedAndReputablePolicyState"); no other system vets the core
    // this way, so there is nothing to read and the general policy hint applies.
    return SmartAppControlState::unknown;
}

std::function<SmartAppControlState()> &smartAppControlStateReader()
{
    static std::function<SmartAppControlState()> reader = readSmartAppControlState;
    return reader;
}

QString osErrorMarker(qint64 code)
{
    return QStringLiteral("[os_error=%1]").arg(code);
}

QString withoutOsErrorMarkers(QString text)
{
    static const QRegularExpression marker(QStringLiteral(" ?\\[os_error=\\d+\\]"));
    return text.remove(marker);
}

std::optional<qint64> launchOsErrorOf(const std::optional<QString> &text)
{
    static const QRegularExpression marker(QStringLiteral("\\[os_error=(\\d+)\\]"));
    const QRegularExpressionMatch match = marker.match(text.value_or(QString()));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 code = match.captured(1).toLongLong(&ok);
    return ok ? std::optional(code) : std::nullopt;
}

std::optional<QString> launchOsErrorClass(std::optional<qint64> code)
{
    if (!code)
        return std::nullopt;
    switch (*code) {
    case 225:  // a virus was detected
    case 577:  // the image hash is invalid
    case 1260: // access disabled by policy
        return QStringLiteral("blocked_by_policy");
    case 2: // file not found
    case 3: // path not found
        return QStringLiteral("core_file_missing");
    case 5:
        return QStringLiteral("permission_denied");
    case 193: // not a valid executable
    case 216: // machine type mismatch
        return QStringLiteral("core_exec_bad_format");
    case 740:
        return QStringLiteral("elevation_required");
    default:
        return std::nullopt;
    }
}

} // namespace vesk
