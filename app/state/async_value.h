#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vesk {

// The value of an asynchronous provider: loading, data or error. While a provider reloads, or after a
// reload failed, the last data stays available through value(), so screens can keep showing it.
template <class T> class AsyncValue {
public:
    enum class Kind { Loading, Data, Error };

    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.state = Kind::Data;
        v.payload.emplace(std::move(value));
        return v;
    }
    static AsyncValue error(std::exception_ptr failure)
    {
        AsyncValue v;
        v.state = Kind::Error;
        v.exception = std::move(failure);
        return v;
    }

    // The same value marked as loading again, keeping its last data.
    AsyncValue reloading() const
    {
        AsyncValue v;
        v.payload = payload;
        return v;
    }
    // This value as a failure, keeping its last data.
    AsyncValue failed(std::exception_ptr failure) const
    {
        AsyncValue v = error(std::move(failure));
        v.payload = payload;
        return v;
    }

    Kind kind() const { return state; }
    bool isLoading() const { return state == Kind::Loading; }
    bool hasData() const { return state == Kind::Data; }
    bool hasError() const { return state == Kind::Error; }
    // Whether a value is at hand: the data, or the last data while reloading or after a failure.
    bool hasValue() const { return payload.has_value(); }

    // The data, or the last data; nullptr when there is none.
    const T *value() const { return payload ? &*payload : nullptr; }
    // The data; rethrows the error, or throws std::logic_error while loading without data.
    const T &requireValue() const
    {
        if (state == Kind::Error) {
            std::rethrow_exception(exception);
        }
        if (!payload) {
            throw std::logic_error("AsyncValue: no value while loading");
        }
        return *payload;
    }
    std::exception_ptr error() const { return exception; }

    // Errors compare by the identity of the exception, values by their own equality.
    bool operator==(const AsyncValue &other) const
    {
        if (state != other.state || exception != other.exception || payload.has_value() != other.payload.has_value()) {
            return false;
        }
        if constexpr (requires(const T &a) { static_cast<bool>(a == a); }) {
            return !payload || *payload == *other.payload;
        } else {
            return !payload;
        }
    }

private:
    Kind state = Kind::Loading;
    std::optional<T> payload;
    std::exception_ptr exception;
};

} // namespace vesk
