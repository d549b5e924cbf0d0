#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

// The application-wide back block: raised while any page holds a mode that back should leave first, so
// the window's close button and shortcut do nothing meanwhile. Counted: with two blocks shown, removing
// one keeps the flag until the other goes too.
class BackBlockGate {
public:
    static BackBlockGate &instance();

    void raise();
    void lower();
    bool blocked() const { return count > 0; }
    int blocks() const { return count; }

    // Told of every change of the flag (the shell's controller: backBlock / unBackBlock).
    using Sink = std::function<void(bool blocked)>;
    void setSink(Sink value) { sink = std::move(value); }
    bool hasSink() const { return static_cast<bool>(sink); }
    // Tests: no blocks, no sink.
    void reset();

private:
    int count = 0;
    Sink sink;
};

// Raises the back block one frame after it becomes active and lowers it one frame after it becomes
// inactive or is destroyed; never during a build.
class SystemBackBlock : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit SystemBackBlock(QObject *parent = nullptr);
    ~SystemBackBlock() override;

    bool active() const { return wanted; }
    void setActive(bool value);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void activeChanged();

private:
    void scheduleApply();
    void apply();

    bool wanted = true;
    bool complete = false;
    bool raised = false;
    bool pending = false;
};

} // namespace vesk
