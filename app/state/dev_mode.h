#pragma once

#include "runtime/task.h"
#include "state/provider_container.h"

namespace vesk {

// Developer mode, kept as the preference flag "developer_mode".
class DevModeNotifier final : public Notifier<bool> {
public:
    static constexpr auto preferenceKey = "developer_mode";

    // The stored flag (false when it was never stored).
    bool build() override;
    // Switches developer mode on and stores it; nothing when it is on already.
    Task<void> enable();
    // Switches developer mode off and stores it; nothing when it is off already.
    Task<void> disable();

private:
    Task<void> change(bool on);
};

extern const NotifierProvider<DevModeNotifier> devModeProvider;

} // namespace vesk
