#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace vesk {

// The subscription could not be downloaded again before a connect, for network reasons.
class SubscriptionRefreshFailed : public std::runtime_error {
public:
    explicit SubscriptionRefreshFailed(std::exception_ptr cause);
    std::exception_ptr cause() const { return causeError; }

private:
    std::exception_ptr causeError;
};

// The running configuration holds no node that can carry traffic.
class ProfileHasNoNodes : public std::runtime_error {
public:
    ProfileHasNoNodes() : std::runtime_error("ProfileHasNoNodes") {}
};

// Socket, time-out, TLS and HTTP failures, and texts that name a network failure.
bool isSubscriptionNetworkFailure(std::exception_ptr error);

} // namespace vesk
