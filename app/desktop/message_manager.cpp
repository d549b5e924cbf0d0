/*
 * Queues short texts and puts them on screen one after another, each leaving again on its own
 * timer. A text passes from show() through message() into the waiting queue; drain() moves it to
 * the shown list and pauses before taking the next. One drain() runs at a time, and the draining
 * flag tells later callers that their text will be picked up by it.
 */
#include "desktop/message_manager.h"

#include "log/common_print.h"
#include "runtime/launch.h"

#include <algorithm>
#include <iterator>

namespace vesk {

MessageManager::MessageManager(QObject *parent) : QObject(parent) {}

MessageManager::~MessageManager()
{
    *alive = false;
}

void MessageManager::show(const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    launch(QStringLiteral("message"), message(text));
}

Task<void> MessageManager::message(QString text)
{
    const models::CommonMessage entry = models::CommonMessage::create(text);
    commonPrint().log(text);
    // The same words already waiting say nothing new; the log has them all the same.
    if (std::ranges::any_of(queue, [&text](const models::CommonMessage &waiting) { return waiting.text == text; })) {
        co_return;
    }
    // With ten waiting, the front one goes before the new one is added, so the count stays at ten.
    if (std::ssize(queue) >= kMaxWaiting) {
        queue.pop_front();
    }
    queue.push_back(entry);
    co_await drain();
}

Task<void> MessageManager::drain()
{
    if (draining) {
        co_return;
    }
    draining = true;
    // Kept in the coroutine frame, so it can still be asked after the manager is gone.
    const std::weak_ptr<bool> life = alive;
    while (!queue.empty()) {
        const models::CommonMessage next = queue.front();
        queue.pop_front();
        shownMessages.append(next);
        emit shownChanged();
        // Each message leaves its duration after it appeared; finished timers are dropped here, never from
        // inside their own callback.
        removals.remove_if([](const Timer &t) { return !t.isActive(); });
        Timer &removal = removals.emplace_back();
        const QString id = next.id;
        removal.start(next.duration, [this, life, id] {
            if (!life.expired()) {
                remove(id);
            }
        });
        // The pause also follows the last message, so a text arriving half a second later still
        // keeps its distance.
        co_await sleepFor(kSpacing);
        if (life.expired()) {
            co_return;
        }
    }
    draining = false;
}

void MessageManager::remove(const QString &id)
{
    const auto before = shownMessages.size();
    shownMessages.removeIf([&](const models::CommonMessage &m) { return m.id == id; });
    if (shownMessages.size() != before) {
        emit shownChanged();
    }
}

} // namespace vesk
