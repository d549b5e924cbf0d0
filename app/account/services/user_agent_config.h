#pragma once

#include <QString>

namespace vesk::account {

enum class UserAgentScenario { subscription, subscriptionRacing };
// "UserAgentScenario." and the name.
QString toString(UserAgentScenario scenario);

// The plain user agent of subscription downloads and domain racing: the client's one user agent made safe for a
// header, without the device suffix that panel API requests carry.
class UserAgentConfig {
public:
    static QString get(UserAgentScenario scenario);
};

} // namespace vesk::account
