#pragma once

#include "enum/enum.h"
#include "models/selector.h"

#include <QList>
#include <QString>

namespace vesk {

class AppLocalizations;

// What choosing a tray menu item does; the tray maps each to its controller operation.
enum class TrayAction {
    none,
    show,
    toggleStart,
    changeMode,
    toggleTun,
    toggleSystemProxy,
    toggleAutoLaunch,
    copyEnv,
    exit
};

struct TrayMenuItem {
    enum class Kind { plain, checkbox, separator };
    Kind kind = Kind::plain;
    // The message key of the label; empty for separators.
    QString key;
    QString label;
    bool checked = false;
    TrayAction action = TrayAction::none;
    // The mode a changeMode item switches to.
    models::Mode mode = models::Mode::rule;

    bool operator==(const TrayMenuItem &) const = default;
};

// The tray's context menu for a tray state, labels in the loaded language. Rebuilt as a whole on every change.
QList<TrayMenuItem> buildTrayMenu(const models::TrayState &state, const AppLocalizations &texts);

// The text the copy-environment item puts on the clipboard. Windows gets the PowerShell assignment; a Linux
// shell gets the exports it understands.
QString trayEnvCommandWindows(int port);
QString trayEnvCommandShell(int port);

} // namespace vesk
