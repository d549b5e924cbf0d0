#pragma once

#include "desktop/tray.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vesk {

// The tray of the desktop session (the StatusNotifier or XEmbed tray on Linux). A right press opens the
// menu without raising the window; a left press shows the window.
// Its header names no widget class, so only its own source needs the widgets' headers.
class SystemTrayBackend final : public QObject, public TrayBackend {
public:
    explicit SystemTrayBackend(QObject *parent = nullptr);
    ~SystemTrayBackend() override;

    void setIcon(const QString &resource) override;
    void setToolTip(const QString &text) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    bool isShown() const override;

    // The menu as built from the last items (the screenshots draw it).
    QMenu *menu() const { return contextMenu.get(); }

private:
    std::unique_ptr<QMenu> contextMenu;
    std::unique_ptr<QSystemTrayIcon> icon;
    QString iconPath;
};

// Builds a context menu from tray items; choosing an entry calls `chosen` with its index.
void fillTrayMenu(QMenu &menu, const QList<TrayMenuItem> &items, const std::function<void(int)> &chosen);

} // namespace vesk
