#pragma once

#include "core/mihomo_state.h"
#include "runtime/task.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// What a core service needs of a launcher: one start, one stop, and the core's states as they change.
class CoreLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when the core runs and answers its controller.
    virtual Task<bool> start(QString configPath) = 0;
    virtual Task<void> stop() = 0;
    virtual MihomoState state() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    virtual QMap<QString, QString> diagnosticTags() const = 0;
    // Names the launcher in a failure that carries no reason of its own.
    virtual QString typeName() const = 0;

    // A closed stream announces nothing more.
    bool isStreamClosed() const { return streamClosed; }

signals:
    void stateChanged(vesk::MihomoState state);

protected:
    void announce(MihomoState state)
    {
        if (!streamClosed) {
            emit stateChanged(state);
        }
    }
    void closeStream() { streamClosed = true; }

private:
    bool streamClosed = false;
};

} // namespace vesk
