/*
 * Turns the shared invite state into the texts, rows and flags that the invite page draws, and
 * passes the page's actions on to the invite notifier or to replaceable hooks. The model keeps
 * little of its own: getters read the state from the container at each call, and one changed
 * signal makes the page read them again. Listeners on the invite state and on the panel's site
 * address raise that signal. Actions that take time run as launched coroutines, which copy what
 * they need before waiting because the page may close meanwhile.
 */
#include "ui/account/invite/invite_page_model.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/payment/payment_models.h"
#include "common/app_localizations.h"
#include "common/display_caps.h"
#include "common/error_humanizer.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "ui/account/invite/commission_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>
#include <stdexcept>

namespace vesk::account {
namespace {

InvitePagePorts &storedInvitePagePorts()
{
    static InvitePagePorts ports;
    return ports;
}

// Works on a copy, so hooks that were left empty stay empty in the store. A model takes its set
// once, when it is built; hooks installed later reach only models built after that.
InvitePagePorts invitePagePorts()
{
    InvitePagePorts ports = storedInvitePagePorts();
    if (!ports.inviteDomain) {
        ports.inviteDomain = [] { return BoardConfig::inviteDomain(); };
    }
    if (!ports.panelUrl) {
        ports.panelUrl = [] { return BoardConfig::panelUrl(); };
    }
    if (!ports.copyText) {
        ports.copyText = [](const QString &text) {
            // Qt can give no clipboard object, for instance while the application is shutting
            // down.
            if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                clipboard->setText(text);
            }
        };
    }
    if (!ports.openTransfer) {
        ports.openTransfer = [] { launch(QStringLiteral("transfer dialog"), showTransferDialog()); };
    }
    if (!ports.openWithdraw) {
        ports.openWithdraw = [] { launch(QStringLiteral("withdraw dialog"), showWithdrawDialog()); };
    }
    if (!ports.showSuccess) {
        ports.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    if (!ports.showError) {
        ports.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    return ports;
}

// When there is no root container, signalled by std::logic_error, models share one detached
// container. It is static, so the reference stays valid for the rest of the run.
ProviderContainer &invitePageContainer()
{
    try {
        return ProviderContainer::root();
    } catch (const std::logic_error &) {
        static ProviderContainer detached;
        return detached;
    }
}

// An invalid time gives an empty text; a valid one is converted to the user's time zone before
// formatting, which can shift the day.
QString inviteLocalDate(const QDateTime &at, const char *format)
{
    return at.isValid() ? at.toLocalTime().toString(QString::fromLatin1(format)) : QString();
}

} // namespace

void setInvitePagePorts(InvitePagePorts ports)
{
    storedInvitePagePorts() = std::move(ports);
}

QString inviteLink(const QString &base, const QString &code)
{
    return base.isEmpty() ? code : base + QStringLiteral("/#/register?code=") + code;
}

// The order of the tests is the order of preference. A missing panel address ends as an empty
// base, which inviteLink answers with the bare code.
QString inviteLinkBase(const QString &inviteDomain, const QString &siteUrl, const std::optional<QString> &panelUrl)
{
    if (!inviteDomain.isEmpty()) {
        return inviteDomain;
    }
    if (!siteUrl.isEmpty()) {
        return siteUrl;
    }
    return panelUrl.value_or(QString());
}

QString commissionStatusLabel(qint64 status)
{
    const auto l = AppLocalizations::current();
    switch (status) {
    case 0:
        return l->commissionPendingConfirm();
    case 1:
        return l->commissionIssuing();
    case 2:
        return l->commissionValid();
    case 3:
        return l->commissionInvalid();
    default:
        return l->unknown();
    }
}

// The cases match those of commissionStatusLabel; a status added to one needs its counterpart in
// the other, or label and colour disagree.
QString commissionStatusColor(qint64 status)
{
    switch (status) {
    case 0:
        return QStringLiteral("#FF9800");
    case 1:
        return QStringLiteral("#2196F3");
    case 2:
        return QStringLiteral("#4CAF50");
    case 3:
        return QStringLiteral("#F44336");
    default:
        return QStringLiteral("#9E9E9E");
    }
}

InvitePageModel::InvitePageModel(QObject *parent) : InvitePageModel(invitePageContainer(), parent) {}

InvitePageModel::InvitePageModel(ProviderContainer &c, QObject *parent)
    : QObject(parent), container(&c), ports(invitePagePorts())
{
    // The new state is not stored, since the getters read it from the container themselves; the
    // signal is all that is needed.
    watching = container->listen(inviteProvider, [this](const InviteState &) { emit changed(); });
    // Watched while the page is shown; an empty text while it loads or when it failed.
    watchingSite = container->listen(
        panelSiteUrlProvider,
        [this](const AsyncValue<QString> &next) {
            siteUrl = next.value() ? *next.value() : QString();
            emit changed();
        },
        {.fireImmediately = true});
}

InvitePageModel::~InvitePageModel()
{
    *alive = false;
}

// Data wins over an error: a refresh that fails while earlier data is still there leaves the
// content on screen. The error view appears only when there is nothing to show.
QString InvitePageModel::view() const
{
    if (s().inviteData) {
        return QStringLiteral("content");
    }
    return s().errorMessage ? QStringLiteral("error") : QStringLiteral("loading");
}

QString InvitePageModel::error() const
{
    return s().errorMessage.value_or(QString());
}

// Without data the number of invitees and the rate are 0. The rate is rounded to a whole percent,
// so 12.5 shows as "13%".
QVariantMap InvitePageModel::stats() const
{
    const std::optional<DomainInvite> &data = s().inviteData;
    const qint64 invitees = data ? data->stats.invitedCount : 0;
    const double rate = data ? data->stats.commissionRate : 0;
    return {{QStringLiteral("invitees"), QString::number(invitees)},
            {QStringLiteral("rate"), QString::number(std::round(rate), 'f', 0) + QStringLiteral("%")},
            {QStringLiteral("earnings"), s().formattedCommission()},
            {QStringLiteral("pending"), s().formattedPendingCommission()}};
}

// Counts the codes in the state, while codes() stops at display::kMaxRows, so the title can give a
// higher number than there are rows.
QString InvitePageModel::codesTitle() const
{
    const qsizetype count = s().inviteData ? s().inviteData->codes.size() : 0;
    return AppLocalizations::current()->inviteCodesList() + QStringLiteral(" (%1)").arg(count);
}

// The domain is stored before the panel address is asked for. If only the second call throws, the
// domain still takes part in the choice, and so does the site address in either case.
QString InvitePageModel::linkBase() const
{
    std::optional<QString> panel;
    QString domain;
    try {
        domain = ports.inviteDomain();
        panel = ports.panelUrl();
    } catch (...) {
        // An account configuration that is not there yet gives no base; the bare code still works.
        return inviteLinkBase(domain, siteUrl, std::nullopt);
    }
    return inviteLinkBase(domain, siteUrl, panel);
}

QVariantList InvitePageModel::codes() const
{
    QVariantList out;
    if (!s().inviteData) {
        return out;
    }
    // Worked out once before the loop, so the rows share one base and the hooks are not called
    // again for each code.
    const QString base = linkBase();
    for (const DomainInviteCode &code : s().inviteData->codes) {
        if (out.size() == display::kMaxRows) {
            break;
        }
        out << QVariantMap{{QStringLiteral("code"), code.code},
                           {QStringLiteral("created"), inviteLocalDate(code.createdAt, "yyyy-MM-dd HH:mm")},
                           {QStringLiteral("link"), inviteLink(base, code.code)}};
    }
    return out;
}

// Rows keep the order of the state and stop at the display limit, however many pages have been
// loaded.
QVariantList InvitePageModel::history() const
{
    QVariantList out;
    for (const DomainCommission &entry : s().commissionHistory) {
        if (out.size() == display::kMaxRows) {
            break;
        }
        out << QVariantMap{{QStringLiteral("amount"), QStringLiteral("¥") + yuanText(entry.amount)},
                           {QStringLiteral("tradeNo"), display::capLine(entry.tradeNo)},
                           {QStringLiteral("statusLabel"), commissionStatusLabel(entry.status)},
                           {QStringLiteral("statusColor"), commissionStatusColor(entry.status)},
                           {QStringLiteral("date"), inviteLocalDate(entry.createdAt, "yyyy-MM-dd")}};
    }
    return out;
}

// Only tabs 0 and 1 exist; other values are ignored. Setting the current tab again emits nothing,
// so a two-way binding comes to rest.
void InvitePageModel::setTab(int index)
{
    if (index != currentTab && (index == 0 || index == 1)) {
        currentTab = index;
        emit changed();
    }
}

void InvitePageModel::afterFirstFrame()
{
    if (started) {
        return;
    }
    // Set before the refresh starts, so a second call does nothing even while the first refresh is
    // still running.
    started = true;
    refresh();
}

void InvitePageModel::refresh()
{
    launch(QStringLiteral("invite refresh"), doRefresh());
}

Task<void> InvitePageModel::doRefresh()
{
    // After the await the model may be gone. The flag is held by its own pointer and is tested
    // before any member is used.
    const std::shared_ptr<bool> shown = alive;
    ProviderContainer *c = container;
    // A count and not a flag, because refreshes may overlap: with two running it goes 1, 2, 1, 0,
    // and the page shows refreshing until the last one ends.
    ++refreshRuns;
    emit changed();
    // The notifier records its own failure in the state, which the page shows.
    co_await c->read(inviteProvider.notifier()).refresh();
    if (*shown) {
        --refreshRuns;
        emit changed();
    }
}

void InvitePageModel::createCode()
{
    launch(QStringLiteral("create invite code"), doCreateCode());
}

// The container and hooks are copied before the await and no member is used after it. A failure is
// therefore still reported when the page has been closed meanwhile.
Task<void> InvitePageModel::doCreateCode()
{
    ProviderContainer *c = container;
    const InvitePagePorts p = ports;
    const std::optional<DomainInviteCode> made = co_await c->read(inviteProvider.notifier()).generateInviteCode();
    if (!made) {
        const QString reason =
            c->read(inviteProvider).errorMessage.value_or(AppLocalizations::current()->submitFailed());
        // The reason is first put into words for users, then cleared of details they should not
        // see.
        p.showError(scrubForUser(humanizeError(reason)));
    }
}

// The notifier's own task is launched directly. Nothing of this model is used afterwards, so no
// flag is needed.
void InvitePageModel::loadMore()
{
    launch(QStringLiteral("commission history page"), container->read(inviteProvider.notifier()).loadNextHistoryPage());
}

void InvitePageModel::copyLink(int row)
{
    // The rows are rebuilt with the same limit and order as the page uses, so a row number means
    // the same code. A number outside the list copies nothing.
    const QVariantList list = codes();
    if (row >= 0 && row < list.size()) {
        copyText(list[row].toMap().value(QStringLiteral("link")).toString());
    }
}

void InvitePageModel::copyText(const QString &text)
{
    ports.copyText(text);
    ports.showSuccess(AppLocalizations::current()->copiedToClipboard());
}

void InvitePageModel::openTransfer()
{
    ports.openTransfer();
}

void InvitePageModel::openWithdraw()
{
    ports.openWithdraw();
}

} // namespace vesk::account
