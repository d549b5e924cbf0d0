#pragma once

#include "log/crash_reporter.h"
#include "runtime/task.h"

#include <QList>
#include <QQmlError>

#include <functional>
#include <optional>

class QQmlEngine;

namespace vesk {

class AppController;

// The disclaimer on the root window: title "disclaimer", the selectable text of "disclaimerDesc", the actions
// Exit and Agree in this order; it cannot be dismissed from outside. True for Agree, false for Exit, none when
// there is no window to show it on.
Task<std::optional<bool>> showDisclaimerDialog();

// The screens' errors: to the console, into the boot diagnostics under "qt-error" and to the crash reporter.
using UiErrorReporter = std::function<void(const UiErrorDetails &)>;
void installUiErrorReporting(QQmlEngine &engine, UiErrorReporter reporter = &CrashReporter::reportUiError);

// Passes every change of the application-wide back block to the controller (backBlock / unBackBlock).
void connectBackBlock(std::function<AppController *()> controller);

} // namespace vesk
