#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>

#include <optional>

namespace vesk::boardsdk {

// The reply of the password sign-in of both panel kinds.
struct LoginData {
    std::optional<QString> token;
    std::optional<QString> authData;
    Json user; // an object, or null when absent

    VESK_BOARD_VALUE(LoginData)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(LoginData)
};

// The reply of the request that e-mails a verification code.
struct VerificationCodeResponse {
    bool success = false;
    std::optional<QString> message;

    VESK_BOARD_VALUE(VerificationCodeResponse)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(VerificationCodeResponse)
};

} // namespace vesk::boardsdk
