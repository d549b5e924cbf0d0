#include "account/features/notice/notice_notifier.h"

#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/preferences.h"
#include "state/provider_settled.h"

namespace vesk::account {

namespace {

const FileLogger noticeLogger(QStringLiteral("notice_notifier"));

} // namespace

DomainNotice mapNotice(const boardsdk::NoticeModel &model)
{
    DomainNotice notice;
    notice.id = model.id;
    notice.title = model.title;
    notice.content = model.content;
    if (model.imgUrl && !model.imgUrl->isEmpty()) {
        notice.imageUrls = {*model.imgUrl};
    }
    notice.tags = model.tags.value_or(QStringList());
    notice.isVisible = model.show;
    notice.createdAt = QDateTime::fromSecsSinceEpoch(model.createdAt);
    notice.updatedAt = QDateTime::fromSecsSinceEpoch(model.updatedAt);
    return notice;
}

NoticeState NoticeNotifier::build()
{
    NoticeState initial;
    if (PreferencesStore *store = Preferences::instance().store()) {
        for (const QString &text :
             store->getStringList(QString::fromLatin1(kBannerDismissedKey)).value_or(QStringList())) {
            bool ok = false;
            const qint64 id = text.toLongLong(&ok);
            // An entry that is not a number is dropped.
            if (ok) {
                initial.bannerDismissedIds.insert(id);
            }
        }
    }
    return initial;
}

Task<void> NoticeNotifier::fetchNotices(bool forceRefresh)
{
    if (state().isLoading) {
        co_return;
    }
    const QDateTime now = Clock::instance().now();
    if (!forceRefresh && !state().notices.isEmpty() && lastFetch && lastFetch->secsTo(now) / 60 < kReuseMinutes) {
        co_return;
    }
    Ref self = ref();
    setState(state().copyWith({.isLoading = true}));
    try {
        self.invalidate(getNoticesProvider);
        const QList<boardsdk::NoticeModel> models = co_await awaitSettled(self.container(), getNoticesProvider);
        if (!self.mounted()) {
            co_return;
        }
        QList<DomainNotice> notices;
        for (const boardsdk::NoticeModel &model : models) {
            notices.append(mapNotice(model));
        }
        lastFetch = Clock::instance().now();
        setState(state().copyWith({.notices = std::move(notices), .isLoading = false}));
    } catch (...) {
        const QString text = describeError(std::current_exception());
        noticeLogger.warning(QStringLiteral("[公告] 获取失败: ") + scrubForLog(text));
        if (self.mounted()) {
            setState(state().copyWith({.isLoading = false, .error = text}));
        }
    }
}

void NoticeNotifier::dismissBanner(qint64 id)
{
    QSet<qint64> ids = state().bannerDismissedIds;
    ids.insert(id);
    QStringList stored;
    for (const qint64 each : ids) {
        stored << QString::number(each);
    }
    stored.sort();
    setState(state().copyWith({.bannerDismissedIds = std::move(ids)}));
    if (PreferencesStore *store = Preferences::instance().store()) {
        if (!store->setStringList(QString::fromLatin1(kBannerDismissedKey), stored)) {
            noticeLogger.warning(QStringLiteral("[公告] 已关闭的公告未能保存"));
        }
    }
}

} // namespace vesk::account
