/*
 * Maps pressed system-wide hotkeys to configured actions through a grabber that the caller owns.
 * Each registration gets a random id, and the map from id to action is what the press handler
 * consults. A new list drops all earlier registrations and builds the map afresh, while an equal
 * list changes nothing.
 */
#include "desktop/hot_key_manager.h"

#include "log/common_print.h"

#include <QUuid>

namespace vesk {

HotKeyManager::HotKeyManager(platform::HotkeyGrabber &grabber, ActionHandler onAction, Logger log)
    : grabber(grabber), onAction(std::move(onAction)),
      log(log ? std::move(log) : Logger([](const QString &line) { commonPrint().log(line); }))
{
    // The handler captures this, so the destructor has to clear it; an id missing from the map is
    // ignored.
    grabber.setPressedHandler([this](const QString &id) {
        const auto found = actionsById.constFind(id);
        if (found != actionsById.constEnd() && this->onAction) {
            this->onAction(*found);
        }
    });
}

HotKeyManager::~HotKeyManager()
{
    // The grabber outlives this object, so the handler goes first and no press can reach a
    // destroyed manager.
    grabber.setPressedHandler({});
    grabber.unregisterAll();
}

unsigned HotKeyManager::modifierBits(const models::OrderedSet<models::KeyboardModifier> &modifiers)
{
    namespace m = platform::hotkey_modifier;
    unsigned bits = 0;
    for (const models::KeyboardModifier modifier : modifiers) {
        switch (modifier) {
        case models::KeyboardModifier::alt:
            bits |= m::alt;
            break;
        case models::KeyboardModifier::capsLock:
            bits |= m::capsLock;
            break;
        case models::KeyboardModifier::control:
            bits |= m::control;
            break;
        case models::KeyboardModifier::fn:
            bits |= m::fn;
            break;
        case models::KeyboardModifier::meta:
            bits |= m::meta;
            break;
        case models::KeyboardModifier::shift:
            bits |= m::shift;
            break;
        }
    }
    return bits;
}

void HotKeyManager::update(const QList<models::HotKeyAction> &actions)
{
    if (current && *current == actions) {
        return;
    }
    current = actions;
    if (!grabber.isAvailable()) {
        // Logged once per manager, however often the list changes.
        if (!reportedUnavailable) {
            reportedUnavailable = true;
            log(QStringLiteral("[hotkey] 全局热键不可用: 当前桌面会话不允许应用抓取按键 (Wayland)"));
        }
        return;
    }
    grabber.unregisterAll();
    actionsById.clear();
    for (const models::HotKeyAction &action : actions) {
        // The sign test protects the cast below: -1 would become key 4294967295.
        if (!action.isRegistrable() || *action.key < 0) {
            continue;
        }
        // A fresh id per entry lets two keys share one action.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        actionsById.insert(id, action.action);
        if (!grabber.registerHotkey(id, static_cast<quint32>(*action.key), modifierBits(action.modifiers))) {
            log(QStringLiteral("[hotkey] 注册失败 (按键未知或已被其他程序占用): key=") + QString::number(*action.key));
        }
    }
}

} // namespace vesk
