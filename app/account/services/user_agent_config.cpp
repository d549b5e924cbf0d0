#include "account/services/user_agent_config.h"

#include "common/http_overrides.h"
#include "state.h"

namespace vesk::account {

QString toString(UserAgentScenario scenario)
{
    return scenario == UserAgentScenario::subscription ? QStringLiteral("UserAgentScenario.subscription")
                                                       : QStringLiteral("UserAgentScenario.subscriptionRacing");
}

QString UserAgentConfig::get(UserAgentScenario)
{
    return sanitizeHeaderValue(globalState().ua());
}

} // namespace vesk::account
