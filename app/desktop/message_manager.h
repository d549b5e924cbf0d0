#pragma once

#include "models/widget.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <list>
#include <memory>

namespace vesk {

// The toast layer: queued messages appear one per second in the top-right corner, each for 3 s, the newest on
// top. The QML layer shows `currentText` while `hasMessage` is set.
class MessageManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY shownChanged FINAL)
    Q_PROPERTY(QString currentId READ currentId NOTIFY shownChanged FINAL)
    Q_PROPERTY(QString currentText READ currentText NOTIFY shownChanged FINAL)
public:
    static constexpr std::chrono::milliseconds kSpacing{1000};
    // Messages that may wait their turn. A core that logs a new error every few hundred milliseconds would otherwise
    // grow the queue without end, each message shown minutes after its cause; the oldest waiting one gives way.
    static constexpr int kMaxWaiting = 10;

    explicit MessageManager(QObject *parent = nullptr);
    ~MessageManager() override;

    // Completes when the queue has been worked off, or at once when another call is already working it off.
    Task<void> message(QString text);
    // Queues a message without waiting; empty texts are dropped.
    Q_INVOKABLE void show(const QString &text);

    const QList<models::CommonMessage> &shown() const { return shownMessages; }
    int queued() const { return static_cast<int>(queue.size()); }
    bool hasMessage() const { return !shownMessages.isEmpty(); }
    QString currentId() const { return shownMessages.isEmpty() ? QString() : shownMessages.last().id; }
    QString currentText() const { return shownMessages.isEmpty() ? QString() : shownMessages.last().text; }

signals:
    void shownChanged();

private:
    Task<void> drain();
    void remove(const QString &id);

    QList<models::CommonMessage> shownMessages;
    std::list<models::CommonMessage> queue;
    bool draining = false;
    std::list<Timer> removals;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk
