#include "account/racing/cancel_token.h"

#include <exception>

namespace vesk::account {

namespace {
void closeQuietly(const std::function<void()> &close)
{
    // A client that fails to close is gone as far as the token is concerned.
    try {
        if (close)
            close();
    } catch (...) {
    }
}
} // namespace

void CancelToken::registerClient(std::function<void()> forceClose)
{
    if (cancelled) {
        closeQuietly(forceClose);
        return;
    }
    clients.append(std::move(forceClose));
}

void CancelToken::cancel()
{
    if (cancelled)
        return;
    cancelled = true;
    const auto attached = std::exchange(clients, {});
    for (const auto &close : attached)
        closeQuietly(close);
}

} // namespace vesk::account
