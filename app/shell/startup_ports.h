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

// Tells the user, once a run, that their settings could not be saved: the file writer passes on the first failed
// write of the user's data (from any thread, and one from before this call as soon as it is made), and `show` gets
// the localized text on the event loop's thread.
using SaveFailureShow = std::function<void(const QString &text)>;
void installSaveFailureNotice(SaveFailureShow show);
// The text shown.
QString saveFailureText();

} // namespace vesk
