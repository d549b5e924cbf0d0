#pragma once

#include "account/common/domain_records.h"
#include "account/features/subscription/providers/account_session_inputs.h"
#include "boardsdk/api/models/plan_model.h"
#include "log/file_logger.h"
#include "runtime/json.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk::account {

// The plans the account screens offer for purchase and renewal: the panel's visible plans in its sort order, kept
// for ten whole minutes after a successful load. Loading and failure show in the shared UIState, whose lastUpdated
// is the cache's time. The list fills once the user is signed in and the account initialisation is ready,
// whichever comes last, and empties at sign-out.
class BoardSubscriptionNotifier : public Notifier<QList<DomainPlan>> {
public:
    static constexpr int kFreshMinutes = 10;

    QList<DomainPlan> build() override;

    // Loads the plans when the list is empty or stale; never fails.
    Task<void> loadPlans();
    // Drops the cache and loads again.
    Task<void> refreshPlans();
    Task<void> autoRefreshIfNeeded();
    // One plan asked of the panel; none when the panel has no such plan or the request fails.
    Task<std::optional<DomainPlan>> fetchPlanByIdRemote(qint64 planId);

    bool needsRefresh();

private:
    void clearPlans();

    FileLogger log{QStringLiteral("board_subscription_provider")};
};

extern const NotifierProvider<BoardSubscriptionNotifier> boardSubscriptionProvider;

// A panel plan as the account screens use it. The description is the feature list built from a JSON content (its
// texts escaped), or any other content as the panel sent it: HTML or Markdown, which the plan card cleans.
DomainPlan mapPlan(const boardsdk::PlanModel &plan);
// The description of a plan's content; none for no content or a feature list without features.
std::optional<QString> parsePlanContent(const std::optional<QString> &content);
// {"label": {"text", "textColor", "background"}} from the first entry with a label text, else an empty object.
Json parsePlanLabel(const std::optional<QString> &content);

} // namespace vesk::account
