#pragma once

#include "account/features/update_check/models/update_check_state.h"
#include "account/features/update_check/services/update_service.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <memory>

namespace vesk::account {

extern const Provider<std::shared_ptr<UpdateService>> updateServiceProvider;

// Runs update checks and keeps the outcome of the last one. It does not keep two checks apart: the shell runs one
// update flow at a time.
class UpdateCheckNotifier : public Notifier<UpdateCheckState> {
public:
    UpdateCheckState build() override;
    // Completes once the state holds the outcome; never fails (a failure ends in the state).
    Task<void> checkForUpdates();

private:
    std::shared_ptr<UpdateService> service;
    // Lets a check that outlived this notifier see that it is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Lives as long as the application, so the last outcome stays readable between checks.
extern const NotifierProvider<UpdateCheckNotifier> updateCheckProvider;

} // namespace vesk::account
