#pragma once

// What the subscription status, the guard and the plan list read of the sign-in session and of the account
// initialisation. The sign-in notifier and the initialisation notifier own these values and write them; until
// they exist the values stay at their signed-out, not-initialised defaults.

#include "account/common/domain_records.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::account {

} // namespace vesk::account
