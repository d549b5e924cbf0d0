#pragma once

#include "runtime/json.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vesk::boardsdk {

// The envelope's "success", "message" or "data" has a type the reader does not accept. API classes turn
// it into an ApiException.
class ApiResponseTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// Checks "success" (bool or null), "message" (text) and "code" (integer); gives the success flag.
bool readEnvelopeSuccess(const Json &envelope);
} // namespace detail

// The typed result of most API calls.
template <typename T> struct ApiResponse {
    bool success = false;
    std::optional<T> data;

    // `converter` reads a non-null "data"; without one, "data" itself must be a T.
    static ApiResponse fromJson(const Json &envelope, const std::function<T(const Json &)> &converter = {})
    {
        ApiResponse response;
        response.success = detail::readEnvelopeSuccess(envelope);
        const auto it = envelope.find("data");
        if (it == envelope.end() || it->is_null()) {
            return response;
        }
        if (converter) {
            response.data = converter(*it);
        } else if constexpr (std::is_same_v<T, Json>) {
            response.data = *it;
        } else if constexpr (requires { it->template get<T>(); }) {
            try {
                response.data = it->template get<T>();
            } catch (const nlohmann::json::exception &e) {
                throw ApiResponseTypeError(e.what());
            }
        } else {
            throw ApiResponseTypeError("no reader for the data");
        }
        return response;
    }
};

} // namespace vesk::boardsdk
