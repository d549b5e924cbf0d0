#pragma once

#include <QString>
#include <QStringList>

namespace vesk::screens {

// Draws the tray menu as pictures tray-menu-<state>-<theme>-<locale>.png; the number of failures.
int renderTrayMenus(const QString &outDir, const QStringList &themes, const QStringList &locales);

} // namespace vesk::screens
