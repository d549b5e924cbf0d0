/*
 * Defines how the password sign-in reply and the verification-code reply are read, each through
 * its own field table.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_login_models.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
constexpr auto loginFields =
    describe("LoginData", field("token", &LoginData::token), field("auth_data", &LoginData::authData, "authData"),
             field("user", &LoginData::user).readWith(loose::object));
// Success is required, so a reply without it fails instead of passing for the default false.
constexpr auto verificationCodeFields =
    describe("VerificationCodeResponse", field("success", &VerificationCodeResponse::success).required(),
             field("message", &VerificationCodeResponse::message));
} // namespace

VESK_BOARD_DEFINE_READ_RECORD(LoginData, LoginData, loginFields)
VESK_BOARD_DEFINE_READ_RECORD(VerificationCodeResponse, VerificationCodeResponse, verificationCodeFields)

} // namespace vesk::boardsdk
