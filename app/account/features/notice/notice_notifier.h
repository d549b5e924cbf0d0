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

// The panel's notices and the user's choices about them, for the home's notice chip and dialog, the banner and the
// shell's automatic popup.
class NoticeNotifier : public Notifier<NoticeState> {
public:
    // A non-empty list fetched less than this long ago is reused.
    static constexpr qint64 kReuseMinutes = 5;

    // Where the user's choices are kept: decimal ids closed in the banner, decimal ids never to pop up again, and
    // the local day on which automatic popups were turned off.
    static constexpr auto kBannerDismissedKey = "vuzuzi_dismissed_notice_ids";
    static constexpr auto kPopupDismissedKey = "vuzuzi_popup_dismissed_notice_ids";
    static constexpr auto kSuppressedDateKey = "vuzuzi_notice_autopopup_suppressed_date";

    // Starts with the choices kept in the preferences; a store that cannot be read keeps none.
    NoticeState build() override;

    // Loads the notices again unless a fetch runs or a fresh non-empty list is there (forceRefresh skips the
    // second check). A failure keeps the previous list and records its text.
    Task<void> fetchNotices(bool forceRefresh = false);
    // The user closed the banner on this notice: kept for the following runs too (a failed write only loses that).
    void dismissBanner(qint64 id);
    // The user asked never to see this notice pop up again.
    void dismissPopupForever(qint64 id);
    // No automatic popup for the rest of the local day.
    void suppressAutoPopupForToday();
    // Sign-out: the choices of the user who left stop applying, so that the next user neither inherits them nor
    // writes them back with a choice of their own.
    void forgetUserChoices();

    // Today's local date as the state compares it ("yyyy-MM-dd").
    static QString todayString();

private:
    // The stored lists keep the order in which the user closed the notices.
    QList<qint64> bannerOrder;
    QList<qint64> popupOrder;
    std::optional<QDateTime> lastFetch;
};

extern const NotifierProvider<NoticeNotifier> noticeProvider;

// Sign-out: forgets the former user's notice choices in the preferences (the live state stays for this run).
Task<void> clearNoticeUserStateOnLogout();

} // namespace vesk::account
