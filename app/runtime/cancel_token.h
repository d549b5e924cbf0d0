#pragma once

#include <QObject>

namespace vesk {

// Lets a caller stop asynchronous work it started. Cancelling twice is harmless.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return cancelledFlag; }
    void cancel()
    {
        if (!cancelledFlag) {
            cancelledFlag = true;
            emit cancelled();
        }
    }

signals:
    void cancelled();

private:
    bool cancelledFlag = false;
};

} // namespace vesk
