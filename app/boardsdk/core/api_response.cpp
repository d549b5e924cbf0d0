/*
 * Validates the envelope of a panel reply and reduces it to one success flag, before
 * ApiResponse::fromJson looks at the data.
 */
#include "boardsdk/core/api_response.h"

namespace vesk::boardsdk::detail {

bool readEnvelopeSuccess(const Json &envelope)
{
    if (!envelope.is_object()) {
        throw ApiResponseTypeError("envelope is not a map");
    }
    if (const auto it = envelope.find("message"); it != envelope.end() && !it->is_null() && !it->is_string()) {
        throw ApiResponseTypeError("message is not a text");
    }
    if (const auto it = envelope.find("code"); it != envelope.end() && !it->is_null() && !it->is_number_integer()) {
        throw ApiResponseTypeError("code is not an integer");
    }
    // When the key is present it decides alone: a null success next to status "success" still
    // gives false.
    if (const auto it = envelope.find("success"); it != envelope.end()) {
        if (it->is_null()) {
            return false;
        }
        if (!it->is_boolean()) {
            throw ApiResponseTypeError("success is not a bool");
        }
        return it->get<bool>();
    }
    // Read only without a success key; a status that is not text gives false instead of throwing.
    if (const auto it = envelope.find("status"); it != envelope.end()) {
        return it->is_string() && it->get<std::string>() == "success";
    }
    return false;
}

} // namespace vesk::boardsdk::detail
