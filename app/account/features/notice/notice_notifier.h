#pragma once

#include "account/common/board_data_providers.h"
#include "boardsdk/api/models/notice_model.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>

#include <optional>

namespace vesk::account {

// A panel notice as the screens show it.
DomainNotice mapNotice(const boardsdk::NoticeModel &model);

// The panel's notices and the user's choices about them, for the home's notice chip and dialog and the banner.
class NoticeNotifier : public Notifier<NoticeState> {
public:
    // A non-empty list fetched less than this long ago is reused.
    static constexpr qint64 kReuseMinutes = 5;

    // Where the notices the user closed in the banner are kept (decimal ids).
    static constexpr auto kBannerDismissedKey = "vuzuzi_dismissed_notice_ids";

    // Starts with the banner choices kept in the preferences; a store that cannot be read keeps none.
    NoticeState build() override;

    // Loads the notices again unless a fetch runs or a fresh non-empty list is there (forceRefresh skips the
    // second check). A failure keeps the previous list and records its text.
    Task<void> fetchNotices(bool forceRefresh = false);
    // The user closed the banner on this notice: kept for the following runs too (a failed write only loses that).
    void dismissBanner(qint64 id);

private:
    std::optional<QDateTime> lastFetch;
};

inline const NotifierProvider<NoticeNotifier> noticeProvider{Lifetime::KeepAlive};

} // namespace vesk::account
