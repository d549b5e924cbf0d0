/*
 * Supplies the user agent for subscription traffic: get() ignores its scenario and returns the
 * global state's agent through sanitizeHeaderValue, so both scenarios send the same value.
 */
#include "account/services/user_agent_config.h"

#include "state/global_state.h"
#include "state/http_overrides.h"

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
