#pragma once

#include "enum/enum.h"
#include "models/config.h"
#include "platform/global_hotkeys.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Keeps the system-wide hotkeys in line with the configured list and turns a pressed hotkey into its action.
class HotKeyManager {
public:
    using ActionHandler = std::function<void(models::HotAction)>;
    using Logger = std::function<void(const QString &line)>;

    // `log` defaults to the process log.
    HotKeyManager(platform::HotkeyGrabber &grabber, ActionHandler onAction, Logger log = {});
    ~HotKeyManager();
    HotKeyManager(const HotKeyManager &) = delete;
    HotKeyManager &operator=(const HotKeyManager &) = delete;

    // Re-registers everything when the list differs from the previous one, element by element.
    void update(const QList<models::HotKeyAction> &actions);
    // Whether system-wide hotkeys can exist in this session (the settings say so when they cannot).
    bool isAvailable() const { return grabber.isAvailable(); }

    static unsigned modifierBits(const models::OrderedSet<models::KeyboardModifier> &modifiers);

private:
    platform::HotkeyGrabber &grabber;
    ActionHandler onAction;
    Logger log;
    std::optional<QList<models::HotKeyAction>> current;
    QHash<QString, models::HotAction> actionsById;
    bool reportedUnavailable = false;
};

} // namespace vesk
