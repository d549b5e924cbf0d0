/*
 * Turns the tray state into an icon, tooltip and menu, and turns clicks back into the callbacks in
 * Actions. Tray keeps the items and port of its last update, and choose looks the index up in that
 * list. TrayManager never touches the tray itself: it listens to the state and calls updateTray
 * when a differing one arrives.
 */
#include "desktop/tray.h"

#include "common/app_localizations.h"
#include "state/tray_state.h"

namespace vesk {

Tray::Tray(TrayBackend &backend, Actions actions, EnvCommand envCommand)
    : backend(backend), actions(std::move(actions)), envCommand(std::move(envCommand))
{
    // The handlers capture this, so the backend must not call them once the tray is gone.
    backend.setHandlers([this] { leftPressed(); }, [this](int index) { choose(index); });
}

void Tray::update(const models::TrayState &state)
{
    backend.setIcon(QString::fromLatin1(iconResource));
    backend.setToolTip(QStringLiteral("Talmir"));
    items = buildTrayMenu(state, *AppLocalizations::current());
    port = state.port;
    backend.setMenu(items);
}

void Tray::leftPressed()
{
    if (actions.show) {
        actions.show();
    }
}

void Tray::choose(int index)
{
    if (index < 0 || index >= items.size()) {
        return;
    }
    // A copy, because the callback may lead to update, which replaces items while the action is
    // still needed for the check at the end.
    const TrayMenuItem item = items.at(index);
    const auto run = [](const std::function<void()> &fn) {
        if (fn) {
            fn();
        }
    };
    switch (item.action) {
    case TrayAction::none:
        break;
    case TrayAction::show:
        run(actions.show);
        break;
    case TrayAction::toggleStart:
        run(actions.toggleStart);
        break;
    case TrayAction::changeMode:
        if (actions.changeMode) {
            actions.changeMode(item.mode);
        }
        break;
    case TrayAction::toggleTun:
        run(actions.toggleTun);
        break;
    case TrayAction::toggleSystemProxy:
        run(actions.toggleSystemProxy);
        break;
    case TrayAction::toggleAutoLaunch:
        run(actions.toggleAutoLaunch);
        break;
    case TrayAction::copyEnv:
        // The port is the one from the last update, not a fresh read.
        if (actions.copyToClipboard && envCommand) {
            actions.copyToClipboard(envCommand(port));
        }
        break;
    case TrayAction::exit:
        run(actions.exit);
        break;
    }
    // Separators carry none and wake nothing; other entries do, even when their own callback is
    // empty.
    if (item.action != TrayAction::none) {
        run(actions.wakeRendering);
    }
}

TrayManager::TrayManager(ProviderContainer &container, std::function<void()> updateTray)
    : subscription(
          container.listen(trayStateProvider, [updateTray = std::move(updateTray)](const models::TrayState *previous,
                                                                                   const models::TrayState &next) {
              // A null previous counts as a change, while an equal state is dropped.
              if ((!previous || *previous != next) && updateTray) {
                  updateTray();
              }
          }))
{
}

} // namespace vesk
