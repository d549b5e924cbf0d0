/*
 * Tests the top-up page on three levels: turning the typed amount into cents, the page's QML over
 * a plain object as its model, and the whole flow against a local panel. The QML tests build the
 * page from a source string and look its items up by object name. The flow tests sign in, replace
 * the page's ports with recorders and run handleRecharge on a RechargePageModel. That creates the
 * order, asks for a method, launches the result and leaves PaymentWaitingManager to poll the order
 * until it ends.
 */
#include "ui/account/payment/recharge_page_model.h"

#include "account/features/payment/board_payment_provider.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "app/ui/views/qml_page.h"
#include "runtime/launch.h"
#include "ui/account/payment/payment_dialogs.h"
#include "ui/account/payment/payment_waiting_overlay.h"
#include "ui/account/shared/vesk_colors.h"
#include "ui/widgets/card.h"

#include "tests/app/ui/account/payment/payment_flow_fixture.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

TEST(TopUpAmount, FromTheCustomField)
{
    // The largest amount accepted is 99999.98. One side of the dot may be empty, but not both, and
    // spaces around the number are ignored. 0.29 guards the rounding: as a double, 0.29 * 100 is
    // slightly below 29, so cutting off the fraction would give 28.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"12.5", 1250},
        {"0.01", 1},
        {"5.", 500},
        {".5", 50},
        {"0.29", 29},
        {" 100 ", 10000},
        {"99999.98", 9999998},
        {"99999.99", std::nullopt},
        {"9999999", std::nullopt},
        {"0", std::nullopt},
        {"0.00", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto &[text, cents] : cases) {
        EXPECT_EQ(topUpCents(QString::fromLatin1(text)), cents) << text;
    }
}

// The processing text is pasted into the source as it stands, so it must be a QML boolean. The
// object offers the properties and functions the page uses, and one that is missing would show up
// as a QML warning and fail the tests.
QByteArray rechargePageSource(const char *processing)
{
    // The backslashes in amountPattern are escaped twice, once for C++ and once for the QML
    // string, so the page sees \d. It allows up to seven digits, then a dot with at most two more.
    return QByteArrayLiteral("import QtQuick\nimport Vesk\nRechargePage {\n"
                             "  model: QtObject {\n"
                             "    property string balance: '¥12.50'\n"
                             "    property var presets: [10, 50, 100, 200, 500, 1000]\n"
                             "    property int selectedPreset: 2\n"
                             "    property string amountText: '100'\n"
                             "    property string amountPattern: '^\\\\d{0,7}([.]\\\\d{0,2})?$'\n"
                             "    property bool processing: ") +
           processing +
           QByteArrayLiteral("\n    function selectPreset(i) {}\n"
                             "    function editAmount(t) { return true }\n"
                             "    function recharge() {}\n  }\n}\n");
}

TEST(RechargeQml, LoadsWithoutWarnings)
{
    vesk::test::VirtualClock clock;
    // Both states are loaded, as a binding that matters only while processing could warn in one
    // and not in the other. Each gets a fresh engine, so nothing carries over.
    for (const char *processing : {"false", "true"}) {
        QQmlEngine engine;
        vesk::test::openPageWithoutWarnings(engine, rechargePageSource(processing), QSize(420, 760), clock);
    }
}

// The balance card runs from the brand cyan in its top-left corner to the darker brand colour in its bottom-right
// one, over a cyan shadow that only the light theme draws.
TEST(RechargeQml, TheBalanceCardIsADiagonalBrandGradientShadowedInTheLightTheme)
{
    vesk::test::VirtualClock clock;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The brand colours' theme is global, so it is set before the page is built and put back
        // to light after the loop for the tests that follow.
        VeskColors::setDark(dark);
        QQmlEngine engine;
        vesk::test::openPageInWindowWithoutWarnings(
            engine, rechargePageSource("false"), QSize(420, 760), clock, [&](QQuickWindow &, QObject &root) {
                auto *fill = root.findChild<QQuickItem *>(QStringLiteral("balanceCardFill"));
                auto *shadow = root.findChild<QQuickItem *>(QStringLiteral("balanceCardShadow"));
                // A failed ASSERT leaves only this lambda, so the loop still goes on to the other
                // theme.
                ASSERT_NE(fill, nullptr);
                ASSERT_NE(shadow, nullptr);
                EXPECT_EQ(fill->property("start").toPointF(), QPointF(0, 0));
                // The end point is the item's own width and height, so the gradient stays diagonal
                // at whatever size the layout gives the card.
                EXPECT_EQ(fill->property("end").toPointF(), QPointF(fill->width(), fill->height()));
                const auto *gradient = fill->property("gradient").value<QObject *>();
                ASSERT_NE(gradient, nullptr);
                QList<QColor> stops;
                for (const QObject *stop : gradient->findChildren<QObject *>()) {
                    stops << stop->property("color").value<QColor>();
                }
                const QList<QColor> expected = {QColor(0xFF29C9F2), VeskColors::primaryDark()};
                // The lists are compared in order, so cyan must be the first stop and the darker
                // colour the second.
                EXPECT_EQ(stops, expected);
                EXPECT_EQ(shadow->isVisible(), !dark);
            });
    }
    VeskColors::setDark(false);
}

// The preset tiles and the amount field take the page's theme: white tiles framed in a light grey and a pale field
// in the light theme; in the dark one the scheme's highest container framed by its outline at 30 % and the field on
// the scheme's surface. The chosen tile is the brand cyan in both, and the button is as wide and high in both.
TEST(RechargeQml, TheTilesTheFieldAndTheButtonFollowTheTheme)
{
    vesk::test::VirtualClock clock;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QQmlEngine engine;
        // Ties the Material theme to KitColors, so that the controls and the kit's colours change
        // together. The replacement looks for the exact header that rechargePageSource writes; if
        // that header changes, nothing is replaced and the page loads without the theme binding.
        const QByteArray source = rechargePageSource("false").replace(
            "import Vesk\nRechargePage {\n", "import QtQuick.Controls.Material\nimport Vesk\nRechargePage {\n"
                                             "  Material.theme: KitColors.dark ? Material.Dark : Material.Light\n");
        vesk::test::openPageInWindowWithoutWarnings(
            engine, source, QSize(420, 760), clock, [&](QQuickWindow &window, QObject &root) {
                // The singleton is taken from the engine that runs this page. The theme is set
                // after loading, so the colours checked below also show that the bindings follow a
                // change.
                auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors"));
                ASSERT_NE(colors, nullptr);
                colors->setDark(dark);
                QList<QQuickItem *> tiles;
                // Walks the visual tree from the window's content item. Items made by a delegate
                // have a visual parent that need not be their QObject parent, and findChild
                // follows only the latter.
                QList<QQuickItem *> todo{window.contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem *item = todo.takeFirst();
                    if (item->objectName() == u"presetTile") {
                        tiles << item;
                    }
                    todo += item->childItems();
                }
                // One tile for each of the six presets in the page source.
                ASSERT_EQ(tiles.size(), 6);
                const QColor idleFill = dark ? colors->surfaceContainerHighest() : QColor(Qt::white);
                // 30 % of 255 is 76.5, hence the alpha of 77.
                const QColor idleBorder = dark ? colors->alpha(colors->outline(), 77) : QColor(0xFFE0E5EC);
                for (const QQuickItem *tile : tiles) {
                    const bool chosen = tile->property("selected").toBool();
                    const QObject *border = tile->property("border").value<QObject *>();
                    ASSERT_NE(border, nullptr);
                    EXPECT_EQ(tile->property("color").value<QColor>(), chosen ? QColor(0xFF29C9F2) : idleFill);
                    // The frame is checked on the idle tiles only; the chosen one is checked by
                    // its fill.
                    if (!chosen) {
                        EXPECT_EQ(border->property("color").value<QColor>(), idleBorder);
                        EXPECT_EQ(border->property("width").toInt(), 1);
                    }
                }
                auto *field = root.findChild<QQuickItem *>(QStringLiteral("amountField"));
                ASSERT_NE(field, nullptr);
                auto *frame = field->findChild<QQuickItem *>(QStringLiteral("fieldFrame"));
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(frame->property("color").value<QColor>(), dark ? colors->surface() : QColor(0xFFF5F7FA));
                // "Recharge Now" fills the column's width and is drawn 52 high.
                auto *button = root.findChild<QQuickItem *>(QStringLiteral("rechargeButton"));
                ASSERT_NE(button, nullptr);
                // The background is measured instead of the button, because a control can inset
                // its background and so be higher than what is drawn.
                const auto *fill = button->property("background").value<QQuickItem *>();
                ASSERT_NE(fill, nullptr);
                EXPECT_DOUBLE_EQ(fill->height(), 52);
                EXPECT_DOUBLE_EQ(button->width(), field->width());
            });
    }
}

// The top-up over the stand-in panel of each kind (three payment methods), signed in as the demo user.
class RechargeFlow : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The panel dates its orders by the real clock, so the virtual one starts from there;
        // otherwise the age of a pending order would be wrong.
        clock.setWallClock(QDateTime::currentDateTime());
        AppLocalizations::load(*Locale::parse(u"en"));
        ProviderContainer::setRoot(&c);
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
        RechargePorts ports;
        // The captured pointer lives in the lambda object and not in the coroutine frame, so the
        // lambda has to outlive a call that is still running. A selectorFailure throws after the
        // amount is recorded, which plays a selector that breaks once it was asked.
        ports.selectMethod = [this](QList<DomainPaymentMethod> methods,
                                    double amount) -> Task<std::optional<DomainPaymentMethod>> {
            selectorAmounts << amount;
            if (!selectorFailure.isEmpty()) {
                throw std::runtime_error(selectorFailure.toStdString());
            }
            for (const DomainPaymentMethod &m : methods) {
                // Methods are matched by id, not by position. The default of -1 matches none here
                // and answers like a dismissed selector.
                if (m.id == pick) {
                    co_return m;
                }
            }
            co_return std::nullopt;
        };
        ports.confirmRecentPending = [this](QList<DomainOrder> orders) -> Task<bool> {
            // Adds up the orders shown, not the number of questions.
            askedRecent += int(orders.size());
            co_return cancelRecent;
        };
        ports.launchResult = [this](int type, QVariant data) {
            // Returning true tells the page that the result was handled, so the flow goes on to
            // the waiting overlay.
            launched << qMakePair(type, data.toString());
            return true;
        };
        ports.closeQr = [this] { ++qrClosed; };
        ports.showError = [this](const QString &text) { notices << QStringLiteral("error ") + text; };
        ports.showInfo = [this](const QString &text) { notices << QStringLiteral("info ") + text; };
        ports.showSuccess = [this](const QString &text) { notices << QStringLiteral("success ") + text; };
        ports.leave = [this] { ++left; };
        ports.refreshUser = [this] { ++userRefreshes; };
        setRechargePorts(ports);
    }
    void TearDown() override
    {
        // Hiding the overlay first stops its polling while the ports, the container and the panel
        // are still in place.
        PaymentWaitingManager::hide();
        setRechargePorts({});
        ProviderContainer::setRoot(nullptr);
        SignInFixture::TearDown();
    }
    std::optional<qint64> depositOf(const QString &tradeNo)
    {
        for (const auto &o : run(sdk.order()->getOrders())) {
            if (o.tradeNo == tradeNo) {
                return o.totalAmount;
            }
        }
        return std::nullopt;
    }
    // Bodies of the order requests the panel received, in order. Its size tells how many orders
    // were asked for, which lets the tests prove that none was created.
    QStringList depositRequests()
    {
        QStringList out;
        for (const auto &r : panel.requests()) {
            if (QString::fromStdString(r["target"].get<std::string>()).contains(QStringLiteral("/user/order/save"))) {
                out << QString::fromStdString(r["body"].get<std::string>());
            }
        }
        return out;
    }

    // What the fakes answer comes first, what they recorded after it. The notices carry their kind
    // as a prefix, so one list checks both the text and the way it was shown.
    qint64 pick = -1;
    QString selectorFailure;
    bool cancelRecent = false;
    int askedRecent = 0;
    QList<double> selectorAmounts;
    QList<QPair<int, QString>> launched;
    QStringList notices;
    int left = 0;
    int userRefreshes = 0;
    int qrClosed = 0;
};

TEST_P(RechargeFlow, InvalidAmountsNeverStartATopUp)
{
    RechargePageModel page(c);
    for (const char *text : {"", "0", "0.00", ".", "99999.99"}) {
        // The field takes these texts because they fit the typing rule; whether they make an
        // amount is decided only when the top-up starts.
        ASSERT_TRUE(page.editAmount(QString::fromLatin1(text))) << text;
        notices.clear();
        // The task is kept for a moment so that processing can be read right after the call: the
        // refusal comes without the page ever looking busy.
        Task<void> running = page.handleRecharge();
        EXPECT_FALSE(page.processing()) << text;
        run(std::move(running));
        EXPECT_EQ(notices, QStringList{QStringLiteral("error Enter a valid top-up amount")}) << text;
    }
    EXPECT_TRUE(depositRequests().isEmpty());
}

TEST_P(RechargeFlow, TheFieldFollowsItsRuleAndTheTiles)
{
    RechargePageModel page(c);
    EXPECT_EQ(page.balance(), QStringLiteral("¥12.50"));
    page.selectPreset(2);
    EXPECT_EQ(page.selectedPreset(), 2);
    EXPECT_EQ(page.amountText(), QStringLiteral("100"));
    EXPECT_TRUE(page.editAmount(QStringLiteral("1005")));
    EXPECT_EQ(page.selectedPreset(), -1) << "typing lets the tile go";
    EXPECT_EQ(page.amountText(), QStringLiteral("1005"));
    // In turn: eight digits, three decimals, a letter, a sign and a comma. A refused edit leaves
    // the previous text in place.
    for (const char *refused : {"12345678", "1.234", "1a", "-1", "1,5"}) {
        EXPECT_FALSE(page.editAmount(QString::fromLatin1(refused))) << refused;
        EXPECT_EQ(page.amountText(), QStringLiteral("1005"));
    }
}

TEST_P(RechargeFlow, ADepositOrderIsPaidThroughTheChosenMethod)
{
    RechargePageModel page(c);
    ASSERT_TRUE(page.editAmount(QStringLiteral("12.5")));
    // Method 3 answers with a link to open, which is result type 1.
    pick = 3;
    run(page.handleRecharge());
    ASSERT_EQ(depositRequests().size(), 1);
    // The panel is sent cents, 1250, while the selector is given the amount as typed, 12.5.
    EXPECT_NE(depositRequests()[0].indexOf(QStringLiteral("\"deposit_amount\":1250")), -1)
        << depositRequests()[0].toStdString();
    EXPECT_EQ(selectorAmounts, QList<double>{12.5});
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, 1);
    EXPECT_TRUE(launched[0].second.startsWith(QStringLiteral("https://pay.example.com/checkout/")));
    // The overlay watches the order; the page waits for it.
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(PaymentWaitingManager::current()->step(), PaymentStep::waitingPayment);
    EXPECT_TRUE(notices.isEmpty());
    // No poll may be left in flight when the panel goes away.
    PaymentWaitingManager::hide();
    pumpFor(300);
    EXPECT_FALSE(page.processing());
    EXPECT_EQ(c.read(userUIStateProvider).errorMessage, std::nullopt);
}

// The failure is told as it happened, for support: its host and address stay, a credential it carried goes.
TEST_P(RechargeFlow, AFailedTopUpTellsItsFailureLessItsCredentials)
{
    RechargePageModel page(c);
    page.selectPreset(0);
    selectorFailure =
        QStringLiteral("GET https://pay.example.com:8443/gateway?order=1&token=s3cr3t failed (203.0.113.7)");
    run(page.handleRecharge());
    // The page's notice and this text both come from describeError, so comparing them would not
    // notice if it dropped the host or the address. The two checks on shown pin those down, with
    // only the token's value masked.
    const QString shown = describeError(std::make_exception_ptr(std::runtime_error(selectorFailure.toStdString())))
                              .replace(QStringLiteral("s3cr3t"), QStringLiteral("****"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("error ") + appLocalizations().topUpFailed(shown)});
    EXPECT_TRUE(shown.contains(QStringLiteral("https://pay.example.com:8443/gateway?order=1&token=****")));
    EXPECT_TRUE(shown.contains(QStringLiteral("203.0.113.7")));
    EXPECT_FALSE(page.processing());
}

TEST_P(RechargeFlow, DismissingTheSelectorEndsQuietly)
{
    RechargePageModel page(c);
    page.selectPreset(0);
    pick = -1;
    run(page.handleRecharge());
    // The first preset is 10, and its amount here proves that the selector was really asked before
    // the flow ended without a word.
    EXPECT_EQ(selectorAmounts, QList<double>{10});
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_FALSE(page.processing());
}

TEST_P(RechargeFlow, APaidCheckoutAndAKeptOrderEachSaySo)
{
    RechargePageModel page(c);
    page.selectPreset(1);
    // The stand-in's method 2 settles at once: the page says so, reloads the user and closes.
    pick = 2;
    run(page.handleRecharge());
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Top-up successful")});
    EXPECT_EQ(left, 1);
    EXPECT_EQ(userRefreshes, 1);
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);

    // A recent unpaid order that the user keeps: nothing is created.
    panel.addOrders({{{"trade_no", "RECENT"}, {"age_seconds", 600}}});
    notices.clear();
    cancelRecent = false;
    run(page.handleRecharge());
    EXPECT_EQ(askedRecent, 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("info ") + appLocalizations().recentPendingOrderKept()});
    EXPECT_EQ(c.read(userUIStateProvider).errorMessage, std::nullopt) << "the marker does not stay behind";
    // The one request is from the paid top-up above; keeping the old order added none.
    EXPECT_EQ(depositRequests().size(), 1);
    EXPECT_FALSE(page.processing());
}

TEST_P(RechargeFlow, APanelRefusalLeavesNoErrorBehind)
{
    // The method pick is still -1, which would end the flow quietly. That an error is shown
    // instead means the order is created before the selector is asked.
    panel.script({{"POST /api/v1/user/order/save", {{"status", 500}, {"json", {{"message", "充值已关闭"}}}}}});
    RechargePageModel page(c);
    page.selectPreset(0);
    run(page.handleRecharge());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error Failed to create top-up order")});
    EXPECT_EQ(c.read(userUIStateProvider).errorMessage, std::nullopt) << "a failed top-up must not hide the plan list";
    EXPECT_FALSE(c.read(userUIStateProvider).isLoading);
    EXPECT_FALSE(page.processing());
}

TEST_P(RechargeFlow, AQrTopUpIsWatchedUntilPaidAndCreditsTheBalance)
{
    RechargePageModel page(c);
    ASSERT_TRUE(page.editAmount(QStringLiteral("20")));
    // Method 1 answers with a QR code, result type 0, and the order stays unpaid for a while, so
    // the overlay has something to watch.
    pick = 1;
    // The flow is started and then pumped with fast virtual time, as its pauses run on the virtual
    // clock. The run after it collects the finished task, and processing is false by then although
    // the payment is still open.
    Task<void> flow = page.handleRecharge();
    pumpFaster(
        clock, [&] { return !page.processing(); }, 30000);
    run(std::move(flow));
    ASSERT_EQ(launched.size(), 1) << notices.join(u'|').toStdString();
    EXPECT_EQ(launched[0].first, 0) << "a QR code";
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(PaymentWaitingManager::current()->step(), PaymentStep::waitingPayment);
    EXPECT_EQ(left, 0);

    // The payment arrives at the panel; the overlay sees the order completed and the page closes.
    pumpFaster(
        clock, [&] { return left > 0; }, 20000);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Top-up successful")});
    EXPECT_EQ(left, 1);
    EXPECT_EQ(qrClosed, 1);
    EXPECT_EQ(userRefreshes, 1);
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    // Both amounts are in cents: the demo user's 12.50 and the 20 topped up, 3250 together.
    EXPECT_EQ(qint64(run(sdk.user()->getUserInfo()).balance), 1250 + 2000) << "the panel credited the top-up";
    // The overlay's account refresh, and the subscription import it starts, end before the container does.
    pumpFaster(
        clock, [&] { return !c.read(boardUserAuthProvider).isLoading && !c.read(profileImportProvider).isImporting; },
        20000);
    EXPECT_FALSE(c.read(profileImportProvider).isImporting);
}

// Runs each TEST_P above once per panel kind, so the expected texts, amounts and method ids have
// to hold for both.
INSTANTIATE_TEST_SUITE_P(Panels, RechargeFlow, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
