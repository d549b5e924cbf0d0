/*
 * Shows the tray through Qt's QSystemTrayIcon and reports clicks back by index. The constructor
 * attaches one QMenu to the icon, and setMenu refills that same menu through fillTrayMenu, so the
 * icon is never given a new one. Clicks go to the handlers kept in the TrayBackend base, which are
 * looked up when the event arrives and may therefore be set after construction.
 */
#include "desktop/system_tray_backend.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vesk {

void fillTrayMenu(QMenu &menu, const QList<TrayMenuItem> &items, const std::function<void(int)> &chosen)
{
    menu.clear();
    // Separators use up an index too, so the number reported matches the position in items: after
    // show, start and a separator, the next entry reports 3.
    for (int index = 0; index < items.size(); ++index) {
        const TrayMenuItem &item = items.at(index);
        if (item.kind == TrayMenuItem::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(item.label);
        action->setEnabled(true);
        if (item.kind == TrayMenuItem::Kind::checkbox) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // Queued: the action may rebuild this very menu (a mode change updates the tray state).
        QObject::connect(
            action, &QAction::triggered, &menu, [chosen, index] { chosen(index); }, Qt::QueuedConnection);
    }
}

SystemTrayBackend::SystemTrayBackend(QObject *parent)
    : QObject(parent), contextMenu(std::make_unique<QMenu>()), icon(std::make_unique<QSystemTrayIcon>())
{
    icon->setContextMenu(contextMenu.get());
    connect(icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && onLeftPressed) {
            onLeftPressed();
        }
    });
}

SystemTrayBackend::~SystemTrayBackend()
{
    // The icon does not own the menu, so it is detached while both still exist.
    icon->setContextMenu(nullptr);
}

void SystemTrayBackend::setIcon(const QString &resource)
{
    // The image is reloaded only for a new path, but show() runs on each call.
    if (resource != iconPath) {
        iconPath = resource;
        icon->setIcon(QIcon(resource));
    }
    icon->show();
}

void SystemTrayBackend::setToolTip(const QString &text)
{
    icon->setToolTip(text);
}

bool SystemTrayBackend::isShown() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::setMenu(const QList<TrayMenuItem> &items)
{
    fillTrayMenu(*contextMenu, items, [this](int index) {
        if (onChosen) {
            onChosen(index);
        }
    });
}

} // namespace vesk
