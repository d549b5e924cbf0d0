/*
 * Turns the subscription provider's plans into what the plans page draws: filtered, grouped into
 * rows of cards, with one view state for loading, error, empty or list. Each provider update
 * replaces the held list, passes it through the current filter into the row model and emits
 * changed, while a change of the UI state only emits changed, so that the page reads its
 * properties again. Card fields are built on first use and kept until the filtered plans differ.
 * Opening the page starts the auto refresh and then looks once for a plan named in the address;
 * buying hands only the plan id to the purchase route.
 */
#include "ui/account/plans/plans_view_model.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/docs/utils/html_sanitizer.h"
#include "account/features/payment/board_payment_provider.h"
#include "account/features/payment/price_calculator.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "common/app_localizations.h"
#include "common/error_humanizer.h"
#include "common/utils.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "ui/account/account_navigation.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace vesk::account {
namespace {

// Lets the model be built even where root() throws std::logic_error. The fallback is one static
// container, created on the first such call and shared by the later ones, so the reference stays
// valid until the process ends.
ProviderContainer &plansContainer()
{
    try {
        return ProviderContainer::root();
    } catch (const std::logic_error &) {
        static ProviderContainer detached;
        return detached;
    }
}

// Tests whether a price is present, not its amount, so a monthly price of 0 still makes the plan
// periodic. The one-time price is left out on purpose of the filter: a plan with both kinds passes
// both filters.
bool isPeriodic(const DomainPlan &p)
{
    return p.monthlyPrice || p.quarterlyPrice || p.halfYearlyPrice || p.yearlyPrice || p.twoYearPrice ||
           p.threeYearPrice;
}

// Gives no value for a label that is not an object, a missing key or a value that is not a string,
// so callers can pass a null label and still get their defaults.
std::optional<QString> labelText(const Json &label, const char *key)
{
    if (!label.is_object() || !label.contains(key) || !label[key].is_string()) {
        return std::nullopt;
    }
    return json::toQString(label[key]);
}

} // namespace

// Keeps the provider's order. PlanFilter::all passes plans without any price too; they are stopped
// later, in buy().
QList<DomainPlan> filterPlans(const QList<DomainPlan> &plans, PlanFilter filter)
{
    QList<DomainPlan> out;
    for (const DomainPlan &p : plans) {
        if (filter == PlanFilter::all || (filter == PlanFilter::periodic && isPeriodic(p)) ||
            (filter == PlanFilter::onetime && p.onetimePrice)) {
            out.append(p);
        }
    }
    return out;
}

// Reads three, four, six or eight hex digits, with or without a leading #, by widening them to
// eight ARGB digits. Missing text, a bare #, other characters or another length such as five give
// the fallback.
QColor planHexColor(const std::optional<QString> &text, const QColor &fallback)
{
    if (!text) {
        return fallback;
    }
    QString hex = text->trimmed();
    if (hex.startsWith(u'#')) {
        hex.remove(0, 1);
    }
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hexDigits.match(hex).hasMatch()) {
        return fallback;
    }
    QString argb;
    switch (hex.size()) {
    case 3: // RGB
        // Without an alpha digit the colour is opaque: "#F80" becomes "FFFF8800".
        argb = QStringLiteral("FF") + hex[0] + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
        break;
    case 4: // ARGB, as the eight-digit form is read
        // Each digit is doubled, alpha first: "8F80" becomes "88FF8800".
        for (const QChar ch : hex) {
            argb += QString(2, ch);
        }
        break;
    case 6:
        argb = QStringLiteral("FF") + hex;
        break;
    case 8:
        argb = hex;
        break;
    default:
        return fallback;
    }
    // At this point argb is exactly eight checked hex digits, which fit 32 bits, so the conversion
    // needs no success flag. fromRgba is used because it keeps the alpha byte, unlike the QColor
    // constructor that takes a QRgb.
    const quint32 value = argb.toUInt(nullptr, 16);
    return QColor::fromRgba(value);
}

// Compares amounts in whole cents, not per month: 10.00 monthly against 27.00 quarterly gives 1000
// with the monthly label. Prices that are absent or that centsFromYuan refuses are passed over;
// when none is left there is no result.
std::optional<std::pair<qint64, QString>> lowestPlanPrice(const DomainPlan &plan)
{
    const AppLocalizations &l = appLocalizations();
    const std::array<std::pair<std::optional<double>, QString>, 7> prices = {{
        {plan.monthlyPrice, l.periodMonth()},
        {plan.quarterlyPrice, l.periodQuarter()},
        {plan.halfYearlyPrice, l.periodHalfYear()},
        {plan.yearlyPrice, l.periodYear()},
        {plan.twoYearPrice, l.periodTwoYear()},
        {plan.threeYearPrice, l.periodThreeYear()},
        {plan.onetimePrice, l.vuzuziOneTimePayment()},
    }};
    std::optional<std::pair<qint64, QString>> lowest;
    // The array order decides ties, so moving an entry changes the label shown. With 10.00 both
    // monthly and quarterly, the quarterly label wins.
    for (const auto &[price, name] : prices) {
        if (!price) {
            continue;
        }
        const std::expected<qint64, QString> cents = centsFromYuan(*price);
        if (!cents) {
            continue;
        }
        // `<=`: among equal amounts the later period names the price.
        if (!lowest || *cents <= lowest->first) {
            lowest = std::pair{*cents, name};
        }
    }
    return lowest;
}

// Builds the map one card is drawn from. PlanCardRows::card() keeps the result, so the text and
// HTML work is done once for each plan until the list changes.
QVariantMap planCardFields(const DomainPlan &plan)
{
    const AppLocalizations &l = appLocalizations();
    QVariantMap badge;
    const Json label = plan.metadata.is_object() && plan.metadata.contains("label") ? plan.metadata["label"]
                                                                                     : Json();
    const std::optional<QString> badgeText = labelText(label, "text");
    // A missing or blank text leaves the badge map empty, whatever colours the label carries.
    if (badgeText && !badgeText->trimmed().isEmpty()) {
        badge = {{QStringLiteral("text"), badgeText->trimmed()},
                 {QStringLiteral("background"),
                  planHexColor(labelText(label, "background"), QColor::fromRgba(0xFFE8542F)).name(QColor::HexArgb)},
                 {QStringLiteral("textColor"),
                  planHexColor(labelText(label, "textColor"), QColor(Qt::white)).name(QColor::HexArgb)}};
    }
    const bool priced = plan.hasPrice();
    const std::optional<std::pair<qint64, QString>> lowest = lowestPlanPrice(plan);
    const QString description = plan.description.value_or(QString());
    // A letter must follow the opening bracket, so text such as "<3" or "a < b" is still taken as
    // Markdown.
    static const QRegularExpression htmlTag(QStringLiteral("<[a-zA-Z][^>]*>"));
    const bool isHtml = htmlTag.match(description).hasMatch();
    return {
        {QStringLiteral("id"), plan.id},
        {QStringLiteral("name"), plan.name},
        {QStringLiteral("badge"), badge},
        {QStringLiteral("hasPrice"), priced && lowest.has_value()},
        {QStringLiteral("priceAmount"), lowest ? PriceCalculator::formatAmount(lowest->first) : QStringLiteral("-")},
        {QStringLiteral("pricePeriod"), lowest ? lowest->second : QString()},
        {QStringLiteral("traffic"), PriceCalculator::formatTraffic(plan.transferQuota)},
        {QStringLiteral("speed"), plan.speedLimit ? QString::number(*plan.speedLimit) + QStringLiteral(" Mbps")
                                                  : l.vuzuziUnlimited()},
        {QStringLiteral("devices"), plan.deviceLimit && *plan.deviceLimit != 0
                                        ? QString::number(*plan.deviceLimit) + u' ' + l.deviceUnit()
                                        : l.vuzuziUnlimited()},
        // Either form is drawn as cleaned rich text that fetches nothing: the renderer would read any image it
        // names, from the network or from a local file.
        {QStringLiteral("description"), description.trimmed().isEmpty() ? QString()
                                        : isHtml ? sanitizeUntrustedHtml(description, HtmlResources::none)
                                                 : sanitizeUntrustedMarkdown(description, HtmlResources::none)},
        {QStringLiteral("descriptionIsHtml"), isHtml},
    };
}

PlanCardRows::PlanCardRows(QObject *parent) : QAbstractListModel(parent) {}

int PlanCardRows::rowCount(const QModelIndex &parent) const
{
    // Rounds up so that a part-filled last row counts: 7 plans at 3 in a row give (7 + 2) / 3 = 3
    // rows. The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int((shown.size() + perRow - 1) / perRow);
}

QVariant PlanCardRows::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    QVariantList row;
    // The end is capped at the plan count, which leaves the last row short: with 7 plans at 3 in a
    // row, row 2 covers index 6 alone.
    for (int i = index.row() * perRow; i < std::min(int(shown.size()), (index.row() + 1) * perRow); ++i) {
        row.append(card(i));
    }
    return row;
}

QHash<int, QByteArray> PlanCardRows::roleNames() const
{
    return {{Qt::UserRole, "cards"}};
}

void PlanCardRows::setPlans(const QList<DomainPlan> &plans)
{
    // An equal list returns early, which spares the view a reset and keeps the cards already
    // built.
    if (plans == shown) {
        return;
    }
    beginResetModel();
    shown = plans;
    // Must stay the same length as shown, since card() indexes both by the same position. Fresh
    // empty entries also drop cards made from the former plans.
    built = QList<std::optional<QVariantMap>>(shown.size());
    endResetModel();
}

void PlanCardRows::setColumns(int value)
{
    value = std::max(value, 1);
    if (value == perRow) {
        return;
    }
    // A new width regroups the plans and changes the row count, hence a full reset. The built
    // cards stay valid because they are kept by plan, not by row.
    beginResetModel();
    perRow = value;
    endResetModel();
}

// The same cards as one flat list; calling it builds every card that was not built yet.
QVariantList PlanCardRows::cards() const
{
    QVariantList out;
    for (int i = 0; i < shown.size(); ++i) {
        out.append(card(i));
    }
    return out;
}

// Fills the cache entry on first request. The index must lie within shown; nothing here checks it.
QVariantMap PlanCardRows::card(int plan) const
{
    std::optional<QVariantMap> &kept = built[plan];
    if (!kept) {
        kept = planCardFields(shown[plan]);
    }
    return *kept;
}

PlansViewModel::PlansViewModel(QObject *parent) : PlansViewModel(plansContainer(), accountRouteLocation(), parent)
{
    // After the first frame, as the page is first drawn.
    singleShot(std::chrono::milliseconds(0), nullptr, [this, living = std::weak_ptr<bool>(alive)] {
        if (!living.expired()) {
            opened();
        }
    });
}

PlansViewModel::PlansViewModel(ProviderContainer &c, QString location, QObject *parent)
    : QObject(parent), container(&c), address(std::move(location))
{
    // fireImmediately runs the callback during construction, so list and rows are filled with the
    // provider's current plans before opened() searches them.
    watchingPlans = container->listen(boardSubscriptionProvider,
                                      [this](const QList<DomainPlan> &next) {
                                          list = next;
                                          rows.setPlans(filterPlans(list, current));
                                          emit changed();
                                      },
                                      {.fireImmediately = true});
    watchingUi = container->listen(userUIStateProvider, [this](const UIState &) { emit changed(); });
}

PlansViewModel::~PlansViewModel()
{
    *alive = false;
}

void PlansViewModel::opened()
{
    launch(QStringLiteral("plans auto refresh"), container->read(boardSubscriptionProvider.notifier()).autoRefreshIfNeeded());
    checkUrlParams();
}

// Picks the plan an address such as "/plans?planId=12" names, if the held list contains it. The
// flag is set before parsing, so a missing, malformed or unknown id uses up the single attempt
// too.
void PlansViewModel::checkUrlParams()
{
    if (addressChecked) {
        return;
    }
    addressChecked = true;
    const QUrlQuery query(QUrl(address).query());
    bool ok = false;
    const qint64 id = query.queryItemValue(QStringLiteral("planId")).toLongLong(&ok);
    if (!ok) {
        return;
    }
    for (const DomainPlan &plan : list) {
        if (plan.id == id) {
            picked = id;
            emit changed();
            return;
        }
    }
}

// The order of the tests sets the priority: loading hides an error, and an error hides plans
// already held. "filteredEmpty" means there are plans but none passes the current filter.
QString PlansViewModel::view() const
{
    const UIState ui = container->read(userUIStateProvider);
    if (ui.isLoading) {
        return QStringLiteral("loading");
    }
    if (!error().isEmpty()) {
        return QStringLiteral("error");
    }
    if (list.isEmpty()) {
        return QStringLiteral("empty");
    }
    return filterPlans(list, current).isEmpty() ? QStringLiteral("filteredEmpty") : QStringLiteral("list");
}

QString PlansViewModel::error() const
{
    const std::optional<QString> message = container->read(userUIStateProvider).errorMessage;
    // The kept-order marker is a message between the purchase page and the payment notifier, not an error.
    if (!message || message->isEmpty() || *message == QLatin1String(pendingOrderKeptMarker)) {
        return {};
    }
    // Scrubbing comes last so that it covers the text actually shown, including whatever
    // humanizeError carried over from the raw message.
    return scrubForUser(humanizeError(*message));
}

// An empty list takes the general text whatever the filter; the filter's own text is for plans
// that exist but were filtered out.
QString PlansViewModel::emptyText() const
{
    const AppLocalizations &l = appLocalizations();
    if (list.isEmpty()) {
        return l.noPlans();
    }
    switch (current) {
    case PlanFilter::periodic:
        return l.noPeriodicPlans();
    case PlanFilter::onetime:
        return l.noOneTimePlans();
    case PlanFilter::all:
        break;
    }
    return l.noPlans();
}

// The range check comes before the cast, so current never holds a value outside the three filters.
// Choosing the current filter again does nothing.
void PlansViewModel::setFilterIndex(int index)
{
    if (index < 0 || index > 2 || index == int(current)) {
        return;
    }
    current = PlanFilter(index);
    rows.setPlans(filterPlans(list, current));
    emit changed();
}

void PlansViewModel::setColumns(int value)
{
    // Clamps as PlanCardRows::setColumns() does, so columnsChanged is emitted only on a real
    // change: 0 while there is one column is no change.
    if (std::max(value, 1) != rows.columns()) {
        rows.setColumns(value);
        emit columnsChanged();
    }
}

void PlansViewModel::refresh()
{
    launch(QStringLiteral("plans refresh"), container->read(boardSubscriptionProvider.notifier()).refreshPlans());
}

// Searches the full list, not the filtered one, and ignores an unknown id or a plan without a
// price. Only the id travels; the purchase page looks the plan up itself.
void PlansViewModel::buy(qint64 planId)
{
    for (const DomainPlan &plan : list) {
        if (plan.id == planId && plan.hasPrice()) {
            pushAccountRoute(QStringLiteral("/plans/purchase"), QVariantMap{{QStringLiteral("planId"), planId}});
            return;
        }
    }
}

void PlansViewModel::openLink(const QString &url)
{
    (void)launchExternalSafely(url);
}

} // namespace vesk::account
