#pragma once

// What one proxy card shows and does, apart from the drawing: the delay line, the selection rule per group type and
// the favourite star.

#include "models/common.h"
#include "models/record.h"

#include <QColor>
#include <QString>

#include <optional>

namespace vesk {

class ProxiesController;

// The delay line of a card.
struct CardDelay {
    enum class Kind {
        // A pseudo outbound: nothing shown, no test offered.
        none,
        // Never tested under the test URL: the test button.
        untested,
        // A test runs: the progress indicator.
        running,
        // A result: text and colour; tapping it tests again.
        result,
    };
    Kind kind = Kind::none;
    QString text;
    QColor color;
    bool operator==(const CardDelay &) const = default;
};

inline const QColor delayRed{0xF4, 0x43, 0x36};
inline const QColor delayGreen{0x4C, 0xAF, 0x50};
inline const QColor delayAmber{0xC5, 0x7F, 0x0A};
inline const QColor favoriteAmber{0xFF, 0xB3, 0x00};

// The delay line for a node and its displayed delay in milliseconds (none untested, 0 running, negative failed):
// "<ms> ms" in green below 600 ms and amber from there, "Timeout" in red after a failure.
CardDelay cardDelayOf(const models::Proxy &proxy, std::optional<int> delay);

// Whether a tap on a node of a group of this type selects it; LoadBalance and Relay groups choose for themselves.
bool canSelectInGroup(models::GroupType type);

// A tap on a card: records and sends the choice, or tells the user that the group chooses for itself.
void selectProxyInGroup(ProxiesController &controller, const QString &groupName, models::GroupType type,
                        const QString &proxyName);

} // namespace vesk
