/*
 * Drives the purchase of a plan, from finding the plan and pricing its periods to creating the
 * order and starting the checkout. The constructors either take a plan or look one up, and setPlan
 * then fills the periods that the text and price getters read. A coupon check, a change of period
 * and a purchase run as coroutines that share the coupon fields and the checking and purchasing
 * flags. Since the page can close while one of them waits, they hold a weak pointer to alive and
 * test it before touching members again. Dialogs, notices and navigation go through
 * PlanPurchasePorts.
 */
#include "ui/account/plans/plan_purchase_page_model.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/payment/board_payment_provider.h"
#include "account/features/payment/price_calculator.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "common/error_humanizer.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "ui/account/account_navigation.h"
#include "ui/account/payment/payment_dialogs.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <stdexcept>

namespace vesk::account {
namespace {

const FileLogger purchaseLogger(QStringLiteral("plan_purchase_page"));

// Holds the hooks as they were set, gaps included. The gaps are filled on a copy in purchasePorts,
// so what is stored here still shows which hooks were really given.
PlanPurchasePorts &storedPurchasePorts()
{
    static PlanPurchasePorts ports;
    return ports;
}

// Declared ahead because purchasePorts uses it in a lambda before its definition.
Task<bool> answered(bool value);

// Builds a full set of hooks: the stored ones win and the gaps take the defaults below. Callers
// get a copy, so a running flow keeps the hooks it started with even if others are set meanwhile.
PlanPurchasePorts purchasePorts()
{
    PlanPurchasePorts defaults;
    defaults.selectMethod = [](QList<DomainPaymentMethod> methods, double amount) {
        return PaymentMethodSelectorDialog::show(std::move(methods), amount);
    };
    defaults.confirmCancelRecent = [](QList<DomainOrder> orders) {
        return showRecentPendingOrderDialog(std::move(orders));
    };
    // A payment page is only handed to the browser: a refusal is the page's to report (copy, error, overlay
    // closed), where the launcher would copy and inform on its own and leave the overlay waiting.
    defaults.launchResult = [](int type, QVariant data) {
        // Type 0 goes to the launcher as it is. For other types the data is read as text, trimmed
        // and parsed strictly, so a malformed address becomes an invalid QUrl instead of being
        // corrected.
        return type == 0 ? PaymentResultLauncher::launch(type, data)
                         : PaymentResultLauncher::openInBrowser(QUrl(data.toString().trimmed(), QUrl::StrictMode));
    };
    // The desktop's answer is awaited: a desktop without a browser takes the request and opens nothing.
    defaults.openPage = [](QString url) -> Task<bool> {
        Task<bool> opening = PaymentResultLauncher::openInBrowserChecked(QUrl(url.trimmed(), QUrl::StrictMode));
        co_return co_await opening;
    };
    defaults.closeQr = [] { PaymentResultLauncher::closeQrDialog(); };
    defaults.copyText = [](const QString &text) {
        // The clipboard needs a QGuiApplication. Under a plain core application, or with no
        // application at all, the copy is silently left out.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::clipboard()) {
            QGuiApplication::clipboard()->setText(text);
        }
    };
    defaults.showError = [](const QString &text) { BoardNotification::showError(text); };
    defaults.showInfo = [](const QString &text) { BoardNotification::showInfo(text); };
    defaults.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    defaults.leave = [] { popAccountRoute(); };
    defaults.goFirst = [] { goAccountRoute(QStringLiteral("/")); };
    PlanPurchasePorts ports = storedPurchasePorts();
    // A caller who replaced launchResult but not openPage gets payment pages through that same
    // hook, as type 1. This must come before the gaps are filled, because afterwards openPage
    // would already hold the default and the desktop's browser would be used.
    if (!ports.openPage && ports.launchResult) {
        ports.openPage = [given = ports.launchResult](QString url) { return answered(given(1, url)); };
    }
    fillMissingHooks(ports, defaults, &PlanPurchasePorts::openPage, &PlanPurchasePorts::selectMethod,
                     &PlanPurchasePorts::confirmCancelRecent, &PlanPurchasePorts::launchResult,
                     &PlanPurchasePorts::closeQr, &PlanPurchasePorts::copyText, &PlanPurchasePorts::showError,
                     &PlanPurchasePorts::showInfo, &PlanPurchasePorts::showSuccess, &PlanPurchasePorts::leave,
                     &PlanPurchasePorts::goFirst);
    return ports;
}

// The page's container: the application's; a preview without one gets an empty container of its own.
ProviderContainer &purchaseContainer()
{
    // The fallback container is static because the page keeps a pointer to it, so it has to
    // outlive this call. Pages opened without a root container share it.
    try {
        return ProviderContainer::root();
    } catch (const std::logic_error &) {
        static ProviderContainer detached;
        return detached;
    }
}

// Wraps a ready value as a task, for hooks that must return something awaitable but have nothing
// to wait for.
Task<bool> answered(bool value)
{
    co_return value;
}

// Ends a step of the flow with a text. Thrown inside runPurchase or submitPayment it reaches
// proceedToPurchase, which closes the overlay and shows it; thrown while the order's total is
// read, it is caught there and leads to the local estimate.
[[noreturn]] void failWith(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// What a checkout's data is, for the log: never the payment page's address or the QR code's content, which are
// payment credentials.
QString describePaymentData(const QVariant &data)
{
    // Text is described by its length and, when it parses as a URL with a host, that host. A 40
    // character text without a host gives "String, length=40". The length counts the text before
    // trimming.
    if (data.typeId() == QMetaType::QString) {
        const QString text = data.toString();
        const QUrl url(text.trimmed());
        const QString host =
            url.isValid() && !url.host().isEmpty() ? QStringLiteral(", host=") + url.host() : QString();
        return QStringLiteral("String, length=%1").arg(text.size()) + host;
    }
    if (data.typeId() == QMetaType::Bool) {
        return QStringLiteral("bool ") + (data.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return data.isValid() ? QString::fromLatin1(data.typeName()) : QStringLiteral("null");
}

// Takes the container and not the page, because it runs at the end of a purchase that the page may
// not have outlived. When an error message is present the whole UIState is replaced, so its other
// fields return to their defaults too.
void resetSharedErrorState(ProviderContainer &c)
{
    try {
        auto &ui = c.read(userUIStateProvider.notifier());
        if (ui.state().errorMessage) {
            ui.setState(UIState{});
        }
    } catch (...) {
        // The flow has ended; a failed reset leaves at worst a stale message that the next load replaces.
    }
}

} // namespace

// Replaces the whole set, so hooks left empty here fall back to the defaults even if an earlier
// call had set them.
void setPlanPurchasePorts(PlanPurchasePorts ports)
{
    storedPurchasePorts() = std::move(ports);
}

// Turns the plan's optional yuan prices into periods with prices in cents. The table's order is
// the order on the page, and its first usable entry becomes the default choice in setPlan. A plan
// with no usable price gives an empty list.
QList<PurchasePeriod> availablePeriods(const DomainPlan &plan)
{
    const AppLocalizations &l = appLocalizations();
    const std::array<std::tuple<const char *, std::optional<double>, QString>, 8> table = {{
        {"month_price", plan.monthlyPrice, l.vuzuziMonthlyPayment()},
        {"quarter_price", plan.quarterlyPrice, l.vuzuziQuarterlyPayment()},
        {"half_year_price", plan.halfYearlyPrice, l.vuzuziHalfYearlyPayment()},
        {"year_price", plan.yearlyPrice, l.vuzuziYearlyPayment()},
        {"two_year_price", plan.twoYearPrice, l.vuzuziTwoYearPayment()},
        {"three_year_price", plan.threeYearPrice, l.vuzuziThreeYearPayment()},
        {"onetime_price", plan.onetimePrice, l.vuzuziOneTimePayment()},
        {"reset_price", plan.resetPrice, l.resetPackage()},
    }};
    QList<PurchasePeriod> out;
    for (const auto &[key, price, label] : table) {
        if (!price) {
            continue;
        }
        // A price that does not convert to cents drops its own period with a warning, and the
        // other periods stay on offer.
        const std::expected<qint64, QString> cents = centsFromYuan(*price);
        if (!cents) {
            purchaseLogger.warning(QStringLiteral("[购买] 周期价格无效, 不提供: ") + QLatin1String(key) +
                                   QStringLiteral(" (") + cents.error() + u')');
            continue;
        }
        out.append({QString::fromLatin1(key), label, *cents});
    }
    return out;
}

PlanPurchasePageModel::PlanPurchasePageModel(QObject *parent)
    : PlanPurchasePageModel(purchaseContainer(), accountRouteExtra(), parent)
{
}

// For a page opened by route, where the plan is still to be found. lookingUp is set before the
// lookup starts, so a lookup that ends at once is not overwritten and the view cannot stay on
// "loading".
PlanPurchasePageModel::PlanPurchasePageModel(ProviderContainer &c, const QVariant &routeExtra, QObject *parent)
    : QObject(parent), container(&c)
{
    watchUser();
    lookingUp = true;
    launch(QStringLiteral("purchase plan lookup"), resolvePlan(routeExtra));
}

// For a caller that already has the plan: there is no lookup, and the view is "ready" when the
// constructor returns.
PlanPurchasePageModel::PlanPurchasePageModel(ProviderContainer &c, DomainPlan value,
                                             std::optional<QString> initialPeriod, QObject *parent)
    : QObject(parent), container(&c)
{
    watchUser();
    setPlan(std::move(value), std::move(initialPeriod));
}

// Running coroutines notice the end of the page through their weak pointers, which expire when the
// alive member is destroyed and not through the value written here.
PlanPurchasePageModel::~PlanPurchasePageModel()
{
    *alive = false;
    // A QR dialog of this page's order goes with it, after the current frame.
    if (qrShown) {
        const PlanPurchasePorts ports = purchasePorts();
        // The timer has no context object and holds its own copy of the hook, so it can fire after
        // the page is gone.
        singleShot(std::chrono::milliseconds(0), nullptr, [close = ports.closeQr] { close(); });
    }
}

// Finds the plan in three steps, each taken only if the one before found nothing: the plans
// already held, the list after a reload, then a request for this one id. The parameter is taken by
// value because the coroutine outlives the caller's variant.
Task<void> PlanPurchasePageModel::resolvePlan(QVariant extra)
{
    const std::weak_ptr<bool> living = alive;
    // The container is copied to a local because it is still used after a wait, when the page and
    // its members may be gone.
    ProviderContainer *c = container;
    const QVariantMap map = extra.toMap();
    bool ok = false;
    // A missing or non-numeric planId leaves ok false. The lookups are then skipped and the page
    // goes straight to "missing".
    const qint64 planId = map.value(QStringLiteral("planId")).toLongLong(&ok);
    std::optional<QString> initialPeriod;
    if (map.contains(QStringLiteral("initialPeriod"))) {
        initialPeriod = map.value(QStringLiteral("initialPeriod")).toString();
    }
    std::optional<DomainPlan> found;
    if (ok) {
        // Used before and after the reload, so it reads the provider anew on each call. If two
        // plans had the same id, the later one would win.
        const auto lookUp = [&] {
            for (const DomainPlan &candidate : c->read(boardSubscriptionProvider)) {
                if (candidate.id == planId) {
                    found = candidate;
                }
            }
        };
        lookUp();
        if (!found) {
            co_await c->read(boardSubscriptionProvider.notifier()).loadPlans();
            if (living.expired()) {
                co_return;
            }
            lookUp();
        }
        if (!found) {
            found = co_await c->read(boardSubscriptionProvider.notifier()).fetchPlanByIdRemote(planId);
        }
    }
    if (living.expired()) {
        co_return;
    }
    // Cleared before the changed signal goes out, so that QML reading the view in response sees
    // "ready" or "missing" and not "loading".
    lookingUp = false;
    if (found) {
        setPlan(*found, initialPeriod);
    } else {
        purchaseLogger.warning(QStringLiteral("[购买] 未找到套餐: ") + QString::number(planId));
        emit changed();
    }
}

// Takes over the plan and picks a period. The first period is the default, and the requested one
// replaces it if the plan offers it: asked for year_price when only month_price and quarter_price
// are on sale, the page selects month_price.
void PlanPurchasePageModel::setPlan(DomainPlan value, std::optional<QString> initialPeriod)
{
    plan = std::move(value);
    periodList = availablePeriods(*plan);
    // A period that is already selected is kept. With an empty list nothing is selected, and
    // proceedToPurchase then asks for a period instead of buying.
    if (!periodList.isEmpty() && !selected) {
        selected = periodList.first().period;
        for (const PurchasePeriod &p : periodList) {
            if (initialPeriod && p.period == *initialPeriod) {
                selected = p.period;
            }
        }
    }
    loadUserBalance();
    emit changed();
}

void PlanPurchasePageModel::watchUser()
{
    // The page's processing state is read from this provider and not stored, so a change there has
    // to be passed on as changed for the button to follow.
    watchingUi = container->listen(userUIStateProvider, [this](const UIState &) { emit changed(); });
    // The account record may arrive after the page opened (or change with a payment): the balance follows it.
    watchingUser = container->listen(userInfoProvider, [this](const std::optional<DomainUser> &) {
        loadUserBalance();
        emit changed();
    });
    // Asked for after both listeners are in place, so that an account record arriving quickly is
    // not missed.
    refreshBalance();
}

void PlanPurchasePageModel::refreshBalance()
{
    // The panel's balance, not the one kept since sign-in: an earlier order may have taken part of it (or a
    // cancelled one given it back), and the amount due shown must be the one the panel will ask.
    ProviderContainer *c = container;
    // The container is passed as a parameter and not captured. A coroutine keeps its parameters in
    // its own frame, while captures live in the lambda object, which is a temporary here and would
    // be gone when the wait ends.
    launch(QStringLiteral("purchase balance"), [](ProviderContainer *state) -> Task<void> {
        Task<void> refreshing = state->read(boardUserAuthProvider.notifier()).refreshUserInfo();
        co_await refreshing;
    }(c));
}

// Copies balance, discount and current plan from the account record, taking the sign-in state's
// copy if the user provider has none. If neither has a record, or the read throws, the earlier
// values stay. It sends no signal, which is left to the callers.
void PlanPurchasePageModel::loadUserBalance()
{
    try {
        std::optional<DomainUser> user = container->read(userInfoProvider);
        if (!user) {
            user = container->read(boardUserAuthProvider).userInfo;
        }
        if (user) {
            balance = user->balanceInCents;
            vipPercent = user->discount;
            currentPlanId = user->planId;
        }
    } catch (...) {
        purchaseLogger.debug(QStringLiteral("[购买] 加载用户余额失败: ") + describeError(std::current_exception()));
    }
}

// A plan takes precedence over the lookup flag. Without one, the page is "missing" as soon as the
// lookup is over.
QString PlanPurchasePageModel::view() const
{
    if (plan) {
        return QStringLiteral("ready");
    }
    return lookingUp ? QStringLiteral("loading") : QStringLiteral("missing");
}

QString PlanPurchasePageModel::planName() const
{
    return plan ? plan->name : QString();
}

// A quota of 0 stands for unlimited traffic.
QString PlanPurchasePageModel::trafficText() const
{
    if (!plan) {
        return {};
    }
    return plan->transferQuota == 0 ? appLocalizations().vuzuziUnlimited()
                                    : PriceCalculator::formatTraffic(plan->transferQuota);
}

QString PlanPurchasePageModel::speedText() const
{
    if (!plan) {
        return {};
    }
    // Here an absent value, and not a zero, stands for unlimited.
    return plan->speedLimit ? QString::number(*plan->speedLimit) + QStringLiteral("Mbps")
                            : appLocalizations().vuzuziUnlimited();
}

// Builds the tiles for QML. The coupon is worked out for the selected tile alone; the others show
// their list price.
QVariantList PlanPurchasePageModel::periods() const
{
    QVariantList out;
    for (const PurchasePeriod &p : periodList) {
        const bool isSelected = selected && *selected == p.period;
        const qint64 shown = isSelected && couponType
                                 ? PriceCalculator::calculateFinalPrice(couponType, couponValue, p.priceCents)
                                 : p.priceCents;
        // The old price is struck only when the coupon really lowers it. With 1000 cents and a
        // final price of 800, the tile shows 800 beside a struck 1000; a coupon that takes nothing
        // off leaves it unstruck.
        out.append(QVariantMap{{QStringLiteral("period"), p.period},
                               {QStringLiteral("label"), p.label},
                               {QStringLiteral("price"), PriceCalculator::formatPrice(p.priceCents)},
                               {QStringLiteral("shownPrice"), PriceCalculator::formatPrice(shown)},
                               {QStringLiteral("struck"), isSelected && couponType && shown < p.priceCents},
                               {QStringLiteral("selected"), isSelected}});
    }
    return out;
}

bool PlanPurchasePageModel::couponEnabled() const
{
    return BoardConfig::isCouponEnabled();
}

void PlanPurchasePageModel::setCouponText(const QString &text)
{
    // Writing the same text again must not count as an edit, or a verified coupon would be lost
    // when QML writes the field's text back.
    if (text == coupon) {
        return;
    }
    coupon = text;
    emit couponTextChanged();
    // Every edit drops a verified code: what is bought must be what was checked.
    clearCoupon();
}

// "undecided" also covers a check in progress, because checkCoupon resets couponValid before it
// asks the panel.
QString PlanPurchasePageModel::couponState() const
{
    if (!couponValid) {
        return QStringLiteral("undecided");
    }
    return *couponValid ? QStringLiteral("valid") : QStringLiteral("invalid");
}

QString PlanPurchasePageModel::couponBadge() const
{
    // couponValid is an optional, so this comparison also holds when it is empty: an undecided
    // code shows no badge, just like an invalid one.
    if (couponValid != true || !discount) {
        return {};
    }
    return QStringLiteral("-") + PriceCalculator::formatPrice(*discount);
}

// The list price of the selected period in cents, before coupon, user discount and balance. It is
// 0 when nothing is selected, so the summary and amount due can be worked out without a special
// case.
qint64 PlanPurchasePageModel::currentPrice() const
{
    if (!selected) {
        return 0;
    }
    for (const PurchasePeriod &p : periodList) {
        if (p.period == *selected) {
            return p.priceCents;
        }
    }
    return 0;
}

// Lists how the price comes about, or nothing if there is no discount. With a coupon and a user
// discount there are four rows: original, coupon, user discount, price after discount. With one of
// the two there are three.
QVariantList PlanPurchasePageModel::summaryRows() const
{
    const AppLocalizations &l = appLocalizations();
    const PriceBreakdown b = priceBreakdown(currentPrice(), priceAfterCoupon, discount, balance, vipPercent);
    const auto row = [](const QString &label, const QString &amount, bool struck, bool isDiscount) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("amount"), amount},
                           {QStringLiteral("struck"), struck},
                           {QStringLiteral("discount"), isDiscount}};
    };
    QVariantList out;
    if (b.showCoupon) {
        out.append(row(l.priceOriginal(), PriceCalculator::formatPrice(b.listPrice), true, false));
        out.append(
            row(l.priceDiscount(), QStringLiteral("-") + PriceCalculator::formatPrice(b.couponDiscount), false, true));
    }
    if (b.vipDiscount > 0) {
        // The coupon branch has already added the original price, so it is added here only when
        // there is no coupon.
        if (!b.showCoupon) {
            out.append(row(l.priceOriginal(), PriceCalculator::formatPrice(b.listPrice), true, false));
        }
        // Whole percentages are written without decimals and others with one: 10.0 becomes "10"
        // and 12.5 stays "12.5".
        const QString percent = b.vipPercent == std::floor(b.vipPercent) ? QString::number(qint64(b.vipPercent))
                                                                         : QString::number(b.vipPercent, 'f', 1);
        out.append(row(l.vipDiscountRow(percent), QStringLiteral("-") + PriceCalculator::formatPrice(b.vipDiscount),
                       false, true));
    }
    if (b.showCoupon || b.vipDiscount > 0) {
        out.append(row(l.priceAfterDiscount(), PriceCalculator::formatPrice(b.afterDiscount), false, false));
    }
    return out;
}

// Uses the same breakdown and the same inputs as summaryRows and balanceLine, so the three agree
// on the page. A change to the inputs has to be made in all of them.
QString PlanPurchasePageModel::amountDue() const
{
    return PriceCalculator::formatPrice(
        priceBreakdown(currentPrice(), priceAfterCoupon, discount, balance, vipPercent).amountDue);
}

// Gives the bracketed note on the balance used, or an empty text if none is applied. The rest of
// the balance is added when the breakdown supplies it.
QString PlanPurchasePageModel::balanceLine() const
{
    const AppLocalizations &l = appLocalizations();
    const PriceBreakdown b = priceBreakdown(currentPrice(), priceAfterCoupon, discount, balance, vipPercent);
    if (b.balanceApplied <= 0) {
        return {};
    }
    QString line = u'(' + l.balanceApplied() + u' ' + PriceCalculator::formatPrice(b.balanceApplied);
    if (b.balanceRemaining) {
        line +=
            QStringLiteral("，") + l.balanceRemainingLabel() + u' ' + PriceCalculator::formatPrice(*b.balanceRemaining);
    }
    return line + u')';
}

// True when the user holds a different plan. With plan 3 held and plan 5 on the page it is true;
// the same id is a renewal, and an id below 1 counts as holding no plan.
bool PlanPurchasePageModel::planChange() const
{
    return plan && currentPlanId && *currentPlanId >= 1 && *currentPlanId != plan->id;
}

// isLoading belongs to the shared user state, so work started outside this page can also hold back
// the button.
bool PlanPurchasePageModel::processing() const
{
    return container->read(userUIStateProvider).isLoading;
}

// The condition for the button. proceedToPurchase tests the plan and the two flags again, because
// purchase() can be called without asking here first.
bool PlanPurchasePageModel::canPurchase() const
{
    return plan && !processing() && !purchasing && !checking;
}

void PlanPurchasePageModel::selectPeriod(const QString &period)
{
    bool known = false;
    for (const PurchasePeriod &p : periodList) {
        known = known || p.period == period;
    }
    // A period the plan does not offer is ignored, since it would have no tile and currentPrice
    // would give 0 for it.
    if (!known) {
        return;
    }
    selected = period;
    emit changed();
    // A verified coupon is checked again for the new period; until it answers the old values stay.
    if (validatedCode) {
        launch(QStringLiteral("coupon check"), checkCoupon());
    }
}

void PlanPurchasePageModel::validateCoupon()
{
    launch(QStringLiteral("coupon check"), checkCoupon());
}

// Asks the panel about the typed code and stores the verdict. An empty code goes back to
// undecided, and without a plan there is nothing to check against. validateCoupon and selectPeriod
// start it in the background, while proceedToPurchase waits for it.
Task<void> PlanPurchasePageModel::checkCoupon()
{
    const QString code = coupon.trimmed();
    if (code.isEmpty()) {
        clearCoupon();
        co_return;
    }
    if (!plan) {
        co_return;
    }
    // Numbers this check. A later check or a cleared coupon raises the counter, which is how an
    // answer that comes too late is recognised.
    const int generation = ++couponGeneration;
    // The verdict and error text are reset, but the old discount stays so that prices do not jump
    // during the wait. The checking flag keeps a purchase from starting on those old values.
    checking = true;
    couponValid.reset();
    couponErrorText.reset();
    emit changed();
    const std::weak_ptr<bool> living = alive;
    ProviderContainer *c = container;
    const qint64 planId = plan->id;
    const std::optional<QString> period = selected;
    std::optional<boardsdk::CouponModel> answer;
    std::exception_ptr failure;
    try {
        auto &auth = c->read(boardUserAuthProvider.notifier());
        // The SDK has to be ready before sdk() is used, so this wait comes first. The other order
        // requests in this document do the same.
        co_await auth.ensureSdk();
        answer = co_await auth.sdk().order()->checkCoupon(code, planId, period);
    } catch (...) {
        // The exception is kept and judged further down, after the tests for a closed page and a
        // newer check, so that a late failure cannot overwrite newer state.
        failure = std::current_exception();
    }
    // The expiry test has to stand first: couponGeneration is a member and must not be read once
    // the page is gone.
    if (living.expired() || generation != couponGeneration) {
        // A newer check (or the page's end) owns the state now.
        co_return;
    }
    checking = false;
    if (code != coupon.trimmed()) {
        // The text changed while the panel answered: the answer is for a code nobody buys with.
        emit changed();
        co_return;
    }
    if (failure) {
        // A check that failed counts as invalid and drops the discount, so an unconfirmed code is
        // not carried into an order. The reason is humanized and scrubbed because it is shown to
        // the user.
        couponValid = false;
        couponErrorText =
            appLocalizations().vuzuziValidationFailed() + QStringLiteral(": ") + scrubForUser(humanizeError(failure));
        clearCouponData();
    } else if (answer) {
        applyCoupon(code, answer->type, answer->value);
    } else {
        // The request succeeded but brought no coupon, which means the code itself is refused.
        setCouponInvalid();
    }
    emit changed();
}

// Stores the verified code together with its effect on the selected period's price. validatedCode
// is what runPurchase sends with the order, so it is set here and not from the raw text.
void PlanPurchasePageModel::applyCoupon(const QString &code, std::optional<qint64> type, std::optional<qint64> value)
{
    const qint64 price = currentPrice();
    const qint64 off = PriceCalculator::couponDiscount(type, value, price);
    couponValid = true;
    validatedCode = code;
    couponType = type;
    couponValue = value;
    discount = off;
    // The price stops at 0: with 500 cents off a price of 300 the result is 0, not -200.
    priceAfterCoupon = std::max<qint64>(0, price - off);
    couponErrorText.reset();
    emit changed();
}

void PlanPurchasePageModel::setCouponInvalid()
{
    couponValid = false;
    couponErrorText = appLocalizations().vuzuziInvalidOrExpiredCoupon();
    clearCouponData();
    emit changed();
}

// Goes back to undecided, not invalid: without a verdict the page shows neither a badge nor an
// error.
void PlanPurchasePageModel::clearCoupon()
{
    couponValid.reset();
    couponErrorText.reset();
    clearCouponData();
    // A check already on its way would bring back a code the user has since changed: it is dropped, and the
    // button is free again.
    if (checking) {
        ++couponGeneration;
        checking = false;
    }
    emit changed();
}

// These five belong together and are dropped as one, or a discount could remain without the code
// it came from. The verdict, the error text and the signal are left to the callers.
void PlanPurchasePageModel::clearCouponData()
{
    validatedCode.reset();
    couponType.reset();
    couponValue.reset();
    discount.reset();
    priceAfterCoupon.reset();
}

// Starts the flow without waiting for it. Failures of the order and payment steps are caught and
// shown in proceedToPurchase.
void PlanPurchasePageModel::purchase()
{
    launch(QStringLiteral("plan purchase"), proceedToPurchase());
}

void PlanPurchasePageModel::back()
{
    purchasePorts().leave();
}

// Puts up the waiting overlay, which calls back to leave the page or to report a payment. It is
// called several times in one purchase, because the overlay is hidden for a dialog and shown again
// afterwards. Without a trade number there is no order yet; updateTradeNo supplies it later.
void PlanPurchasePageModel::showPaymentWaiting(std::optional<QString> tradeNo)
{
    const std::weak_ptr<bool> living = alive;
    const PlanPurchasePorts ports = purchasePorts();
    PaymentWaitingManager::show(
        [living, ports] {
            if (!living.expired()) {
                ports.leave();
            }
        },
        [living, this] {
            // The overlay can outlive the page, so the weak pointer is tested before this is used.
            if (!living.expired()) {
                handlePaymentSuccess();
            }
        },
        std::move(tradeNo));
}

// Runs when the overlay reports a payment. The QR dialog is closed before the notice appears,
// since its code has been used.
void PlanPurchasePageModel::handlePaymentSuccess()
{
    purchaseLogger.info(QStringLiteral("[支付成功] 处理支付成功回调"));
    const PlanPurchasePorts ports = purchasePorts();
    ports.closeQr();
    ports.showSuccess(appLocalizations().vuzuziPaymentSuccess());
    // Half a second passes before the page is left, so that the notice can be seen. If the user
    // closes the page in that time, the navigation is dropped and does not disturb where they
    // went.
    singleShot(std::chrono::milliseconds(500), nullptr, [living = std::weak_ptr<bool>(alive), ports] {
        if (living.expired()) {
            return;
        }
        try {
            ports.goFirst();
        } catch (...) {
            purchaseLogger.warning(QStringLiteral("[支付成功] 导航失败: ") + describeError(std::current_exception()));
        }
    });
}

// Called back from createOrder when recent unpaid orders exist. True lets them be cancelled and
// false keeps them.
Task<bool> PlanPurchasePageModel::confirmCancelRecent(QList<DomainOrder> orders)
{
    // The overlay is taken down first, so that it does not stand in the way of the question.
    PaymentWaitingManager::hide();
    const std::weak_ptr<bool> living = alive;
    if (living.expired()) {
        co_return false;
    }
    const PlanPurchasePorts ports = purchasePorts();
    const bool cancel = co_await ports.confirmCancelRecent(std::move(orders));
    // The overlay returns only if the purchase goes on and the page is still there. The answer is
    // passed back in either case, because createOrder is waiting for it.
    if (cancel && !living.expired()) {
        showPaymentWaiting(std::nullopt);
        PaymentWaitingManager::updateStep(PaymentStep::createOrder);
    }
    co_return cancel;
}

// Settles the method for an order. A single method is taken without asking; with several, the
// overlay gives way to the dialog and returns once a choice is made. An empty result means the
// user cancelled: the overlay stays hidden and the order stays unpaid.
Task<std::optional<DomainPaymentMethod>> PlanPurchasePageModel::selectPaymentMethod(QList<DomainPaymentMethod> methods,
                                                                                    QString tradeNo, double amount)
{
    const std::weak_ptr<bool> living = alive;
    if (methods.size() == 1) {
        showPaymentWaiting(tradeNo);
        co_return methods.first();
    }
    PaymentWaitingManager::hide();
    if (living.expired()) {
        co_return std::nullopt;
    }
    const PlanPurchasePorts ports = purchasePorts();
    const std::optional<DomainPaymentMethod> chosen = co_await ports.selectMethod(std::move(methods), amount);
    if (!chosen) {
        purchaseLogger.info(QStringLiteral("[支付] 用户取消选择支付方式"));
        co_return std::nullopt;
    }
    if (!living.expired()) {
        showPaymentWaiting(tradeNo);
    }
    co_return chosen;
}

// Works out the amount due from what the page knows, for when the order's total cannot be read. If
// the coupon price is 9000 cents and the user discount comes to 900, 8100 remain, and a balance of
// 3000 leaves 5100. A missing or negative balance counts as 0, and credit for a plan change is not
// included.
qint64 PlanPurchasePageModel::estimatedAmountDue() const
{
    const qint64 p = priceAfterCoupon.value_or(currentPrice());
    const qint64 afterVip = p - PriceCalculator::vipDiscountAmount(vipPercent, p);
    const qint64 fromBalance = balance && *balance > 0 ? std::min(*balance, afterVip) : 0;
    return afterVip - fromBalance;
}

// The frame around runPurchase: it turns away requests that cannot start, settles the coupon, and
// tidies up whether the flow succeeds or throws. The order itself is made in runPurchase.
Task<void> PlanPurchasePageModel::proceedToPurchase()
{
    const PlanPurchasePorts ports = purchasePorts();
    if (purchasing) {
        purchaseLogger.debug(QStringLiteral("[购买] 已有 in-flight 购买, 拒绝双击"));
        co_return;
    }
    if (!plan) {
        co_return;
    }
    if (!selected) {
        ports.showError(appLocalizations().vuzuziPleaseSelectPaymentPeriod());
        co_return;
    }
    // While a check runs it is not settled which discount applies, so the purchase is turned away
    // and the user can press again.
    if (checking) {
        co_return;
    }
    const std::weak_ptr<bool> living = alive;
    // A code that was typed but not verified is checked now. If it is refused the purchase stops,
    // so that the user does not order at full price while believing the code counts. During this
    // wait the checking flag, not purchasing, turns a second press away.
    if (!validatedCode && !coupon.trimmed().isEmpty()) {
        co_await checkCoupon();
        if (living.expired() || !validatedCode) {
            co_return;
        }
    }
    // Set before the first step of the order and cleared below on success and failure alike. Left
    // standing, it would block further purchases on this page.
    purchasing = true;
    emit changed();
    ProviderContainer *c = container;
    purchaseLogger.info(QStringLiteral("[购买] 开始购买流程，套餐ID: %1, 周期: %2").arg(plan->id).arg(*selected));
    std::exception_ptr failure;
    try {
        Task<void> flow = runPurchase();
        co_await flow;
    } catch (...) {
        // Kept and handled after the block, so that the steps below run the same way with or
        // without a failure.
        failure = std::current_exception();
    }
    if (failure) {
        purchaseLogger.error(QStringLiteral("购买流程出错: ") + describeError(failure));
        // The overlay does not belong to the page object, so it is hidden even when the page is
        // gone. The error text is shown only if the page is still open.
        PaymentWaitingManager::hide();
        if (!living.expired()) {
            ports.showError(scrubForUser(humanizeError(failure)));
        }
    }
    if (!living.expired()) {
        purchasing = false;
        emit changed();
        // The order made (or cancelled) on the way may have changed the balance the page shows.
        refreshBalance();
    }
    // Comes last because runPurchase reads the shared error message to learn why no order was
    // made. The local container pointer is used since the page may no longer exist.
    resetSharedErrorState(*c);
}

// Goes from payment methods through order and total to the payment itself. It expects a plan and a
// selected period, both read without a test, and proceedToPurchase sees to that. After the waits
// here, gone() is asked before members are used again.
Task<void> PlanPurchasePageModel::runPurchase()
{
    const PlanPurchasePorts ports = purchasePorts();
    const std::weak_ptr<bool> living = alive;
    // A page closed during the flow ends it: an order made by then stays unpaid and can be paid from the order
    // list; nothing more is shown.
    const auto gone = [&living] {
        if (living.expired()) {
            PaymentWaitingManager::hide();
            return true;
        }
        return false;
    };
    ProviderContainer *c = container;
    // Plan, period and code are copied before the first wait, so that edits made on the page in
    // the meantime do not change what is ordered.
    const qint64 planId = plan->id;
    const QString period = *selected;
    const std::optional<QString> code = validatedCode;

    showPaymentWaiting(std::nullopt);
    PaymentWaitingManager::updateStep(PaymentStep::cancelingOrders);
    BoardPaymentNotifier &payments = c->read(boardPaymentProvider.notifier());
    try {
        co_await payments.loadPaymentMethods();
    } catch (...) {
        // The list read next decides.
    }
    if (gone()) {
        co_return;
    }
    // Tested before the order is created, so that no order is left behind that could not be paid.
    if (c->read(boardAvailablePaymentMethodsProvider).isEmpty()) {
        failWith(QStringLiteral("暂无可用的支付方式"));
    }
    purchaseLogger.info(QStringLiteral("[购买] 创建订单"));
    PaymentWaitingManager::updateStep(PaymentStep::createOrder);
    // The notifier may ask this after the page has closed. The answer is then false, which leaves
    // the earlier orders untouched.
    BoardPaymentNotifier::ConfirmCancelRecent confirm = [this, living](QList<DomainOrder> orders) {
        return living.expired() ? answered(false) : confirmCancelRecent(std::move(orders));
    };
    Task<std::optional<QString>> creating =
        payments.createOrder(planId, period, code, std::nullopt, std::move(confirm));
    const std::optional<QString> tradeNo = co_await creating;
    if (gone()) {
        co_return;
    }
    // An empty trade number means that no order was made, and the reason is in the shared error
    // message. The marker stands for the user's own decision to keep the pending order, so it gets
    // a notice and ends quietly; other reasons are thrown as errors.
    if (!tradeNo) {
        const QString message = c->read(userUIStateProvider).errorMessage.value_or(QString());
        if (message == QLatin1String(pendingOrderKeptMarker)) {
            PaymentWaitingManager::hide();
            ports.showInfo(appLocalizations().recentPendingOrderKept());
            co_return;
        }
        failWith(appLocalizations().vuzuziOrderCreationFailed() + QStringLiteral(": ") + message);
    }
    purchaseLogger.info(QStringLiteral("[购买] 订单创建成功: ") + *tradeNo);
    // The overlay was opened before the order existed and learns its number here.
    PaymentWaitingManager::updateTradeNo(*tradeNo);

    // What is really due is the panel's total: it has taken off the coupon, the user's discount, the balance and
    // any credit for a plan change.
    qint64 amount = 0;
    // A total that cannot be read does not end the purchase, because the order already exists. The
    // reason is kept for the log and the local estimate takes its place.
    std::optional<QString> totalFailure;
    try {
        auto &auth = c->read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        Task<boardsdk::OrderModel> reading = auth.sdk().order()->getOrder(*tradeNo);
        const boardsdk::OrderModel order = co_await reading;
        if (!order.totalAmount) {
            failWith(QStringLiteral("server order has no total_amount"));
        }
        // Divided by 100 because centsFromYuan takes yuan. Going through it also puts the total
        // through that function's checks, and a refused value leads to the estimate like a failed
        // request.
        const std::expected<qint64, QString> total = centsFromYuan(*order.totalAmount / 100);
        if (!total) {
            failWith(total.error());
        }
        amount = *total;
    } catch (...) {
        totalFailure = describeError(std::current_exception());
    }
    if (gone()) {
        co_return;
    }
    if (totalFailure) {
        amount = estimatedAmountDue();
        purchaseLogger.warning(QStringLiteral("[购买] 取服务端订单失败,退回本地估算: ") +
                               PriceCalculator::formatAmount(amount) + QStringLiteral(" (") + *totalFailure + u')');
    } else {
        purchaseLogger.info(QStringLiteral("[购买] 服务端实付金额: ") + PriceCalculator::formatAmount(amount) +
                            QStringLiteral("(已扣余额/优惠)"));
    }

    // Read again because time has passed since the first test. If the list has become empty, it is
    // loaded once more before the flow gives up.
    QList<DomainPaymentMethod> methods = c->read(boardAvailablePaymentMethodsProvider);
    if (methods.isEmpty()) {
        purchaseLogger.warning(QStringLiteral("[购买] 支付方式列表为空，尝试重新加载"));
        try {
            co_await payments.loadPaymentMethods();
        } catch (...) {
            // Judged by the list below.
        }
        if (gone()) {
            co_return;
        }
        methods = c->read(boardAvailablePaymentMethodsProvider);
    }
    purchaseLogger.info(QStringLiteral("[购买] 获取到的支付方式数量: %1").arg(methods.size()));
    if (methods.isEmpty()) {
        purchaseLogger.error(QStringLiteral("[购买] ⚠️ 支付方式列表仍为空"));
        failWith(QStringLiteral("暂无可用的支付方式"));
    }
    purchaseLogger.info(QStringLiteral("[购买] 支付方式列表:"));
    for (const DomainPaymentMethod &m : methods) {
        purchaseLogger.info(QStringLiteral("  - %1 (id: %2)").arg(m.name, paymentMethodIdText(m)));
    }

    std::optional<DomainPaymentMethod> method;
    // A total of 0, for example when the balance covers the order, leaves nothing to choose.
    // submitPayment still needs a method id, so the first one is used. Otherwise the dialog gets
    // the amount in yuan: 1250 cents become 12.5.
    if (amount > 0) {
        Task<std::optional<DomainPaymentMethod>> picking = selectPaymentMethod(methods, *tradeNo, double(amount) / 100);
        method = co_await picking;
        if (gone()) {
            co_return;
        }
    } else {
        purchaseLogger.info(QStringLiteral("[购买] 实付金额为0，自动选择第一个支付方式"));
        method = methods.first();
        showPaymentWaiting(*tradeNo);
    }
    // No method means that the dialog was cancelled. The flow ends without an error and the order
    // stays unpaid.
    if (method) {
        Task<void> paying = submitPayment(*tradeNo, *method);
        co_await paying;
    }
}

// Submits the method and acts on the type of the answer: -1 is a payment from the balance, 0 with
// text is a QR code, and other types with text are a payment page to open. Answers that fit none
// of these are thrown as failures.
Task<void> PlanPurchasePageModel::submitPayment(QString tradeNo, DomainPaymentMethod method)
{
    const std::weak_ptr<bool> living = alive;
    const QString methodId = paymentMethodIdText(method);
    purchaseLogger.info(QStringLiteral("[支付] 提交支付: ") + tradeNo + QStringLiteral(", 方式: ") + methodId);
    PaymentWaitingManager::updateStep(PaymentStep::loadingPayment);
    PaymentWaitingManager::updateStep(PaymentStep::verifyPayment);
    BoardPaymentNotifier &payments = container->read(boardPaymentProvider.notifier());
    const std::optional<PaymentResult> result = co_await payments.submitPayment(methodId, tradeNo);
    // Comes before the test for a closed page, so that a missing result still reaches
    // proceedToPurchase, which logs it and hides the overlay.
    if (!result) {
        failWith(QStringLiteral("支付未成功（服务端未返回有效结果）"));
    }
    if (living.expired()) {
        co_return;
    }
    const int type = result->type;
    const QVariant data = result->data;
    purchaseLogger.info(QStringLiteral("[支付] type=%1, data=").arg(type) + describePaymentData(data));
    // QR codes and payment pages both need a non-empty string, so a boolean, a missing value or an
    // empty text does not count.
    const bool textData = data.typeId() == QMetaType::QString && !data.toString().isEmpty();
    if (type == -1) {
        // A balance payment counts only with a real boolean true. The text "true" is refused as
        // well.
        if (data.typeId() != QMetaType::Bool || !data.toBool()) {
            failWith(QStringLiteral("支付失败: 余额支付未成功 (data=") + describePaymentData(data) + u')');
        }
        Task<void> confirming = handleBalancePaymentSuccess(tradeNo);
        co_await confirming;
        co_return;
    }
    if (type == 0 && textData) {
        PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
        // Lets the destructor know that a QR dialog may be open and has to be closed along with
        // the page.
        qrShown = true;
        (void)purchasePorts().launchResult(0, data);
        co_return;
    }
    // Also catches type 0 without a text, which falls through from the QR branch above.
    if (!textData) {
        failWith(QStringLiteral("支付失败: 未获取到有效的支付数据 (type=%1, data=").arg(type) +
                 describePaymentData(data) + u')');
    }
    Task<void> opening = launchPaymentUrl(data.toString(), tradeNo);
    co_await opening;
}

// Opens the payment page in the browser. If that does not work, the address is put on the
// clipboard, the overlay is closed and an error says why, so that the user can still pay by hand.
Task<void> PlanPurchasePageModel::launchPaymentUrl(QString url, QString tradeNo)
{
    const PlanPurchasePorts ports = purchasePorts();
    QString reason;
    // An address the guard turns down is not handed to the browser; it is copied and reported.
    if (!PaymentUrlGuard::isSafe(url)) {
        try {
            ports.copyText(url);
        } catch (...) {
            // The copy is a convenience; the notice below says what happened.
        }
        reason = QStringLiteral("unsafe URL scheme");
    } else {
        // Stays false if the hook throws, so an exception is treated like a browser that refused.
        bool opened = false;
        try {
            Task<bool> opening = ports.openPage(url);
            opened = co_await opening;
        } catch (...) {
            purchaseLogger.debug(QStringLiteral("[支付] launchUrl 抛异常: ") + describeError(std::current_exception()));
        }
        if (opened) {
            purchaseLogger.info(QStringLiteral("[支付] 支付页面已在浏览器中打开: ") + tradeNo);
            // Waiting (and asking the panel) starts once the person was sent to pay: an order nobody could pay
            // is not watched for a payment.
            PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
            co_return;
        }
        reason = QStringLiteral("浏览器拒绝打开, 已复制到剪贴板, 请手动粘贴");
        try {
            ports.copyText(url);
        } catch (...) {
            // As above.
        }
    }
    // Reached only when no page was opened. There is no payment to wait for, so the overlay must
    // not stay up.
    PaymentWaitingManager::hide();
    ports.showError(appLocalizations().openPaymentFailed() + QStringLiteral(": ") + humanizeError(reason));
}

// Reads the order from the panel before success is announced. Status 3 is treated as paid, 1 as
// still in progress, and other values bring the notice that the payment is pending.
Task<void> PlanPurchasePageModel::handleBalancePaymentSuccess(QString tradeNo)
{
    const std::weak_ptr<bool> living = alive;
    const PlanPurchasePorts ports = purchasePorts();
    ProviderContainer *c = container;
    purchaseLogger.info(QStringLiteral("[支付] 余额支付声称成功, 走服务端二次确认: ") + tradeNo);
    qint64 status = 3;
    try {
        auto &auth = c->read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        // Reads up to eight times with a second between readings, so about seven seconds of pauses
        // at most. The first reading comes at once, and a status other than 1 ends the loop early.
        for (int reading = 0; reading < 8; ++reading) {
            if (reading > 0) {
                co_await sleepFor(std::chrono::seconds(1));
            }
            const boardsdk::OrderModel order = co_await auth.sdk().order()->getOrder(tradeNo);
            // An order without a status becomes -1, which ends the loop and leads to the pending
            // notice, not to success.
            status = order.status.value_or(-1);
            if (status != 1) {
                break;
            }
        }
        purchaseLogger.info(QStringLiteral("[余额支付] 服务端订单状态: %1").arg(status));
    } catch (...) {
        purchaseLogger.warning(QStringLiteral("[余额支付] 二次确认失败: ") + describeError(std::current_exception()) +
                               QStringLiteral(" — 仍按客户端响应继续 (保守容错)"));
        // Set again because an earlier reading may have left 1 here before a later one failed. If
        // the order cannot be read, the payment answer already received is believed.
        status = 3;
    }
    // Still in progress after the last reading: the overlay stays up and goes on waiting, and
    // neither success nor an error is shown.
    if (status == 1) {
        PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
        co_return;
    }
    PaymentWaitingManager::hide();
    if (status != 3) {
        if (!living.expired()) {
            ports.showError(appLocalizations().balancePaidButPending());
        }
        co_return;
    }
    try {
        // Started without waiting, and before the test for a closed page, because the subscription
        // has changed whether or not the page is still open.
        launch(QStringLiteral("refresh after payment"),
               c->read(boardUserAuthProvider.notifier()).refreshSubscriptionInfoAfterPayment());
    } catch (...) {
        purchaseLogger.warning(QStringLiteral("[余额支付] 刷新订阅信息失败: ") +
                               describeError(std::current_exception()));
    }
    if (living.expired()) {
        co_return;
    }
    ports.showSuccess(appLocalizations().vuzuziPaymentSuccess());
    // The same short delay as in handlePaymentSuccess, with the page tested again when the timer
    // fires.
    singleShot(std::chrono::milliseconds(500), nullptr, [living, ports] {
        if (living.expired()) {
            return;
        }
        try {
            ports.goFirst();
        } catch (...) {
            purchaseLogger.warning(QStringLiteral("[余额支付] 导航失败: ") + describeError(std::current_exception()));
        }
    });
}

} // namespace vesk::account
