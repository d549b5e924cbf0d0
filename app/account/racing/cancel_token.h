#pragma once

#include <QList>

#include <functional>

namespace vesk::account {

// Stops a unit of work that may open several HTTP clients: each client is attached with the action that
// force-closes it, and cancelling closes them all, once. Not a QObject: racing makes one per test.
class CancelToken {
public:
    // Attaches a client's close action; when the token is already cancelled the client is closed at once instead.
    // ("register" is a keyword here.)
    void registerClient(std::function<void()> forceClose);
    void cancel();
    bool isCancelled() const { return cancelled; }

private:
    bool cancelled = false;
    QList<std::function<void()>> clients;
};

} // namespace vesk::account
