/*
 * Feeds a one-line strip that rotates through notice titles taken from the notice provider. Each
 * provider change runs through a rebuild, which signals the view and restarts the rotation for the
 * current number of titles. A rotation tick slides the title out, and when the slide ends the
 * index advances and the same rebuild brings the next title in. Fetching, dismissing and opening
 * the dialog go through replaceable ports, so the model itself holds only the index, the slide
 * state and the timers.
 */
#include "ui/account/home/notice_banner_model.h"

#include "account/features/notice/notice_content.h"
#include "account/features/notice/notice_notifier.h"
#include "runtime/launch.h"
#include "ui/account/home/notice_dialog_model.h"

#include <QTimer>

namespace vesk::account {

// The closures keep a plain pointer to the container, so it must outlive the ports.
NoticeBannerPorts NoticeBannerPorts::standard(ProviderContainer &state)
{
    ProviderContainer *c = &state;
    NoticeBannerPorts ports;
    ports.fetch = [c]() -> Task<void> { co_await c->read(noticeProvider.notifier()).fetchNotices(false); };
    ports.dismiss = [c](qint64 id) { c->read(noticeProvider.notifier()).dismissBanner(id); };
    ports.showDialog = [c](QList<DomainNotice> notices, int index) -> Task<void> {
        // The banner's dialog offers no popup choices, and paging in it leaves the banner where it is.
        const std::function<void(int)> ignorePages = [](int) {};
        co_await showNoticeDialog(*c, std::move(notices), index, false, ignorePages);
    };
    return ports;
}

NoticeBannerModel::NoticeBannerModel(QObject *parent)
    : NoticeBannerModel(nullptr, NoticeBannerPorts::standard(ProviderContainer::root()), parent)
{
}

NoticeBannerModel::NoticeBannerModel(ProviderContainer *state, NoticeBannerPorts given, QObject *parent)
    : QObject(parent), container(state ? state : &ProviderContainer::root()), ports(std::move(given))
{
    watch = container->listen(noticeProvider, [this] { rebuild(); });
    rebuild();
}

QList<DomainNotice> NoticeBannerModel::visible() const
{
    return container->read(noticeProvider).visibleForBanner();
}

bool NoticeBannerModel::shown() const
{
    const NoticeState &state = container->read(noticeProvider);
    return !state.isLoading && !state.visibleForBanner().isEmpty();
}

bool NoticeBannerModel::showClose() const
{
    return shown() && visible().size() == 1;
}

QString NoticeBannerModel::title() const
{
    const QList<DomainNotice> notices = visible();
    if (!shown() || notices.isEmpty()) {
        return {};
    }
    // The list can shrink without the index being reset, so the modulo keeps the lookup in range:
    // index 2 with two notices left reads notice 0.
    return noticeTitleLine(notices[currentIndex % notices.size()].title);
}

void NoticeBannerModel::rebuild()
{
    emit changed();
    // Nothing shows while loading or empty: a running rotation keeps ticking, which only decides which title
    // comes first when titles return.
    if (shown()) {
        restartRotation(static_cast<int>(visible().size()));
    }
}

void NoticeBannerModel::restartRotation(int titles)
{
    if (titles <= 0) {
        return;
    }
    rotation.stop();
    // On the way back from a slide the index has already moved and changed() has been emitted, so
    // the title that slides in is the new one.
    setSlidIn(true);
    if (titles >= 2) {
        rotation.startPeriodic(kRotation, [this, titles] { slideToNext(titles); });
    }
}

// With three titles the index runs 0, 1, 2 and then (2 + 1) % 3 = 0. The rebuild at the end
// restarts the four-second timer, so a full turn takes 4300 ms.
void NoticeBannerModel::slideToNext(int titles)
{
    setSlidIn(false);
    slide.start(kSlide, [this, titles] {
        currentIndex = (currentIndex + 1) % titles;
        rebuild();
    });
}

void NoticeBannerModel::setSlidIn(bool value)
{
    if (value != slidIn) {
        slidIn = value;
        emit slideChanged();
    }
}

void NoticeBannerModel::start()
{
    if (started) {
        return;
    }
    started = true;
    const std::shared_ptr<bool> mounted = alive;
    // The zero timer defers the fetch until control is back in the event loop.
    QTimer::singleShot(0, this, [this, mounted] {
        if (*mounted && ports.fetch) {
            launch(QStringLiteral("notice banner fetch"), ports.fetch());
        }
    });
}

void NoticeBannerModel::close()
{
    const QList<DomainNotice> notices = visible();
    if (notices.size() == 1 && ports.dismiss) {
        ports.dismiss(notices.first().id);
    }
}

void NoticeBannerModel::open()
{
    launch(QStringLiteral("notice banner dialog"), openNow());
}

Task<void> NoticeBannerModel::openNow()
{
    const QList<DomainNotice> notices = visible();
    if (notices.isEmpty() || !ports.showDialog) {
        co_return;
    }
    const int at = currentIndex % static_cast<int>(notices.size());
    // The copy lives in the coroutine's frame, so the callable survives the wait even if the model
    // is destroyed while the dialog is open.
    const std::function<Task<void>(QList<DomainNotice>, int)> show = ports.showDialog;
    co_await show(notices, at);
}

} // namespace vesk::account
