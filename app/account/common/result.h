/*
 * Carries the outcome of an operation as a value that holds one of two alternatives. A variant
 * keeps either the data or a shared pointer to an immutable exception, and its index tells which.
 * The static success and failure functions build it, map and when act on it without the caller
 * testing the index, and equality, hashing and text follow the same two cases.
 */
#pragma once

#include "account/common/board_exception.h"

#include <QDebug>
#include <QString>

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk::account {

namespace detail {

template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};

// Text form of a result's data for diagnostics; none is written "null".
template <typename T> QString dataText(const T &value)
{
    // The order of the branches matters: bool is also an arithmetic type, so testing it after the
    // numbers would print true as 1. An optional is unwrapped recursively, so one holding 5 gives
    // "5".
    if constexpr (IsOptional<T>::value) {
        return value ? dataText(*value) : QStringLiteral("null");
    } else if constexpr (std::convertible_to<T, QString>) {
        return QString(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QString::number(value);
    } else if constexpr (requires(const T &v) { v.toString(); }) {
        return value.toString();
    } else {
        QString out;
        QDebug(&out).noquote().nospace() << value;
        return out;
    }
}

} // namespace detail

// Outcome of an account-layer storage or parsing operation: the data, or the account-layer exception.
template <typename T> class Result {
public:
    using DataType = T;
    using ExceptionPtr = std::shared_ptr<const BoardException>;

    static Result success(T data) { return Result(std::in_place_index<0>, std::move(data)); }
    // Moves the exception into shared storage under its own type E, so nothing of a derived class
    // is sliced off and copies of the result share one object.
    template <std::derived_from<BoardException> E> static Result failure(E exception)
    {
        return Result(std::in_place_index<1>, std::make_shared<const E>(std::move(exception)));
    }
    // The pointer must not be null, since exception() dereferences it.
    static Result failure(ExceptionPtr exception) { return Result(std::in_place_index<1>, std::move(exception)); }

    bool isSuccess() const { return value.index() == 0; }
    bool isFailure() const { return value.index() == 1; }

    // Precondition: isSuccess() / isFailure().
    const T &data() const { return std::get<0>(value); }
    const BoardException &exception() const { return *std::get<1>(value); }
    const ExceptionPtr &exceptionPtr() const { return std::get<1>(value); }

    // The data of a success; none for a failure, and none for a success whose data is itself none.
    auto dataOrNull() const
    {
        if constexpr (detail::IsOptional<T>::value) {
            return isSuccess() ? data() : T{};
        } else {
            return isSuccess() ? std::optional<T>(data()) : std::optional<T>();
        }
    }

    // Calls f only on a success. A failure passes the same exception pointer on, so no exception
    // is copied; anything f throws propagates and does not become a failure.
    template <typename F> auto map(F &&f) const -> Result<std::invoke_result_t<F, const T &>>
    {
        using U = std::invoke_result_t<F, const T &>;
        if (isSuccess()) {
            return Result<U>::success(std::forward<F>(f)(data()));
        }
        return Result<U>::failure(exceptionPtr());
    }

    // Exactly one callback runs. Both must return the same type, because the return type is
    // deduced from both branches.
    template <typename S, typename Fl> auto when(S &&onSuccess, Fl &&onFailure) const
    {
        if (isSuccess()) {
            return std::forward<S>(onSuccess)(data());
        }
        return std::forward<Fl>(onFailure)(exception());
    }

    bool operator==(const Result &other) const
    {
        if (value.index() != other.value.index()) {
            return false;
        }
        if (isSuccess()) {
            return data() == other.data();
        }
        // Comparing pointers first settles copies of one failure without looking at the
        // exceptions; separately built failures are compared by content.
        return exceptionPtr() == other.exceptionPtr() || exception() == other.exception();
    }

    QString toString() const
    {
        if (isSuccess()) {
            return QStringLiteral("Success(data: ") + detail::dataText(data()) + u')';
        }
        return QStringLiteral("Failure(exception: ") + exception().toString() + u')';
    }

private:
    // Selecting the alternative by index keeps the two cases apart even when T could itself be
    // built from an exception pointer.
    template <size_t I, typename A> Result(std::in_place_index_t<I> tag, A &&a) : value(tag, std::forward<A>(a)) {}

    std::variant<T, ExceptionPtr> value;
};

// Follows operator==: equal results hash alike as long as the hashes of T and of the exception
// agree with their own equality.
template <typename T> size_t qHash(const Result<T> &r, size_t seed = 0)
{
    if (r.isFailure()) {
        return qHash(r.exception(), seed);
    }
    return qHash(r.data(), seed);
}

} // namespace vesk::account
