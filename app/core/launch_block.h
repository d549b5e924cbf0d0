#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Whether Windows' Smart App Control vets programs; its name is what the crash tag "win_sac_state" carries.
enum class SmartAppControlState { off, on, evaluation, unknown };

QString smartAppControlStateName(SmartAppControlState state);

// Reads the state now. Only Windows has the facility: elsewhere the answer is `unknown`.
SmartAppControlState readSmartAppControlState();

// The process-wide reader through which the start failure path and the hints read the state; tests replace it.
std::function<SmartAppControlState()> &smartAppControlStateReader();

// "[os_error=<code>]": how a launcher marks a failure the operating system reported with an error code.
QString osErrorMarker(qint64 code);

// The text without its OS-error markers (and the blank before each): they classify a failure and stay in the log,
// but mean nothing to the user reading it.
QString withoutOsErrorMarkers(QString text);

// The number of the first OS-error marker in the text, if any.
std::optional<qint64> launchOsErrorOf(const std::optional<QString> &text);

// The error class that a Windows launch error code stands for, if it is one the user can act on.
std::optional<QString> launchOsErrorClass(std::optional<qint64> code);

} // namespace vesk
