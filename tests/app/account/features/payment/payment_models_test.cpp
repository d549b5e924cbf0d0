/*
 * Checks the payment rules that need neither a panel nor a sign-in, from the mapping of SDK
 * records to the texts shown to the user. The functions are handed their inputs, including the
 * current time where they need one, so the results do not hang on the real clock. Sample orders
 * are dated back from one fixed moment, and the fixture loads the English strings for the checks
 * that compare wording.
 */
#include "account/features/payment/payment_models.h"

#include "common/app_localizations.h"
#include "l10n/locale_name.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

class PaymentRules : public ::testing::Test {
protected:
    // The language is pinned because the fee lines below are compared word for word.
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }
    const AppLocalizations &l10n() { return appLocalizations(); }
};

const QDateTime kNow = QDateTime(QDate(2026, 12, 16), QTime(12, 0));

// The age counts back from kNow, so a negative one dates the order in the future: -30 is half an
// hour ahead.
DomainOrder order(OrderStatus status, qint64 minutesAgo, const QString &tradeNo = QStringLiteral("T"))
{
    DomainOrder o;
    o.tradeNo = tradeNo;
    o.status = status;
    o.createdAt = kNow.addSecs(-minutesAgo * 60);
    return o;
}

TEST_F(PaymentRules, OrderMapperFillsWhatThePanelLeftOut)
{
    boardsdk::OrderModel bare;
    const DomainOrder empty = mapOrder(bare, kNow);
    EXPECT_EQ(empty.tradeNo, QString());
    EXPECT_EQ(empty.totalAmount, 0);
    EXPECT_EQ(empty.status, OrderStatus::pending);
    EXPECT_EQ(empty.createdAt, kNow) << "a missing time is now, so such an order is never stale";
    EXPECT_EQ(empty.metadata, Json::object());

    boardsdk::OrderModel full;
    full.tradeNo = QStringLiteral("2026001");
    full.status = 7;
    full.paymentId = 3;
    full.totalAmount = 990;
    // The plan is optional, so it gets a value before its name is set through it.
    full.orderPlan = boardsdk::OrderPlanModel{};
    full.orderPlan->name = QStringLiteral("Pro");
    const DomainOrder mapped = mapOrder(full, kNow);
    EXPECT_EQ(mapped.status, OrderStatus::pending) << "codes outside 0 to 4 count as pending";
    // The payment id travels in the metadata under the panel's key; for the bare order, which has
    // none, the metadata stays an empty object.
    EXPECT_EQ(mapped.metadata["payment_id"], 3);
    EXPECT_EQ(mapped.planName, QStringLiteral("Pro"));
    // The round trip fails if two codes share a status, or if one of the known codes falls back to
    // pending.
    for (int code = 0; code <= 4; ++code) {
        EXPECT_EQ(orderStatusCode(orderStatusFromCode(code)), code);
    }
}

// The case "007" shows why the text is kept beside the number: it reads as 7, and sending "7" back
// could name a different method or none.
TEST_F(PaymentRules, MethodIdsKeepThePanelsText)
{
    struct Case {
        const char *id;
        qint64 number;
        const char *sent;
    };
    for (const Case &c : {Case{"12", 12, "12"}, Case{"usdt-trc20", 0, "usdt-trc20"}, Case{"007", 7, "007"}}) {
        boardsdk::PaymentMethodModel model;
        model.id = QString::fromLatin1(c.id);
        model.handlingFeeFixed = 30;
        const DomainPaymentMethod method = mapPaymentMethod(model);
        EXPECT_EQ(method.id, c.number) << c.id;
        EXPECT_EQ(paymentMethodIdText(method), QString::fromLatin1(c.sent)) << c.id;
        EXPECT_EQ(method.feeFixedCents(), 30);
    }
    DomainPaymentMethod built;
    built.id = 5;
    EXPECT_EQ(paymentMethodIdText(built), QStringLiteral("5")) << "a record without the panel's text";
}

TEST_F(PaymentRules, CheckoutResultsMapToTheResultMap)
{
    using boardsdk::PaymentResultModel;
    EXPECT_EQ(mapPaymentResult(PaymentResultModel::success()), (PaymentResult{-1, QVariant(true)}));
    // The kind given with a redirect picks the type, 0 for "qrcode" and 1 for "url", while the
    // text itself passes through unchanged.
    EXPECT_EQ(mapPaymentResult(PaymentResultModel::redirect(QStringLiteral("qr-text"), QStringLiteral("qrcode"))),
              (PaymentResult{0, QVariant(QStringLiteral("qr-text"))}));
    EXPECT_EQ(mapPaymentResult(PaymentResultModel::redirect(QStringLiteral("https://p"), QStringLiteral("url"))),
              (PaymentResult{1, QVariant(QStringLiteral("https://p"))}));
    // Gives the exception's text, or an empty string when nothing is thrown, so a failed result
    // that maps quietly shows up as a mismatch.
    const auto failure = [](const PaymentResultModel &m) {
        try {
            mapPaymentResult(m);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    EXPECT_EQ(failure(PaymentResultModel::failed(QStringLiteral("no money"), QStringLiteral("E1"))),
              QStringLiteral("支付失败: no money code=E1"));
    // Without a reason a whole sentence is used, instead of the usual prefix with nothing after
    // it.
    EXPECT_EQ(failure(PaymentResultModel::failed(QString())), QStringLiteral("支付被服务端拒绝（未返回原因）"));
}

TEST_F(PaymentRules, PendingOrdersSplitAtExactlyADay)
{
    // The limit itself belongs to the stale side: 1440 minutes is stale and 1439 is recent. An
    // order dated in the future has a negative age and counts as recent. The processing order is
    // two days old but appears in neither list, because it is not pending. Both lists keep the
    // order of the input.
    const QList<DomainOrder> orders = {order(OrderStatus::pending, 24 * 60, QStringLiteral("day")),
                                       order(OrderStatus::pending, 24 * 60 - 1, QStringLiteral("almost")),
                                       order(OrderStatus::pending, -30, QStringLiteral("future")),
                                       order(OrderStatus::processing, 48 * 60, QStringLiteral("busy")),
                                       order(OrderStatus::pending, 72 * 60, QStringLiteral("old"))};
    const auto [stale, recent] = splitPendingOrdersForAutoCancel(orders, kNow);
    QStringList staleNos;
    QStringList recentNos;
    for (const auto &o : stale) {
        staleNos << o.tradeNo;
    }
    for (const auto &o : recent) {
        recentNos << o.tradeNo;
    }
    EXPECT_EQ(staleNos, (QStringList{QStringLiteral("day"), QStringLiteral("old")}));
    EXPECT_EQ(recentNos, (QStringList{QStringLiteral("almost"), QStringLiteral("future")}));
}

TEST_F(PaymentRules, SelectorLimitsAndFees)
{
    DomainPaymentMethod bounded;
    bounded.minAmount = 10;
    bounded.maxAmount = 500;
    // Both bounds are inclusive. 0 and -1 lie below the minimum of 10 and are accepted all the
    // same, so the limits apply to positive amounts.
    for (const double accepted : {0.0, -1.0, 10.0, 500.0, 123.45}) {
        EXPECT_TRUE(acceptsAmount(bounded, accepted)) << accepted;
    }
    for (const double refused : {9.99, 500.01}) {
        EXPECT_FALSE(acceptsAmount(bounded, refused)) << refused;
    }
    EXPECT_EQ(amountRange(bounded), QStringLiteral("¥10.00 ~ ¥500.00"));
    DomainPaymentMethod capped;
    capped.maxAmount = 200;
    EXPECT_EQ(amountRange(capped), QStringLiteral("≤ ¥200.00"));
    DomainPaymentMethod floored;
    floored.minAmount = 5;
    EXPECT_EQ(amountRange(floored), QStringLiteral("≥ ¥5.00"));
    // With neither bound set there is no text at all, not an empty one.
    EXPECT_EQ(amountRange(DomainPaymentMethod{}), std::nullopt);

    DomainPaymentMethod fee;
    fee.feePercentage = 1.5;
    // The fixed fee is in cents while the amount passed in is in yuan. For 20 yuan, 1.5 percent is
    // 0.30 and the fixed part adds 0.30, which makes a fee of 0.60 and 20.60 due. For an amount of
    // 0 the line states the rates instead of a sum.
    fee.metadata[DomainPaymentMethod::fixedFeeKey] = 30;
    EXPECT_EQ(feeLine(fee, l10n(), 20), QStringLiteral("Handling fee ¥0.60  ·  Amount Due ¥20.60"));
    EXPECT_EQ(feeLine(fee, l10n(), 0), QStringLiteral("Handling fee: 1.5% + ¥0.30"));
    EXPECT_EQ(feeLine(DomainPaymentMethod{}, l10n(), 20), std::nullopt);
}

TEST_F(PaymentRules, OnlyHttpsPaymentPagesAreSafe)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://pay.example.com/checkout/1", true},
        {"  HTTPS://pay.example.com  ", true},
        {"http://pay.example.com", false},
        {"ftp://pay.example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"alipays://platformapi/startapp", false},
        {"https://", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto &[text, safe] : cases) {
        EXPECT_EQ(PaymentUrlGuard::isSafe(QString::fromUtf8(text)), safe) << text;
    }
}

TEST_F(PaymentRules, RecentPendingOrderSpeaksOfTheNewest)
{
    DomainOrder older = order(OrderStatus::pending, 50);
    DomainOrder newer = order(OrderStatus::pending, 10);
    newer.totalAmount = 1250;
    newer.planName = QStringLiteral("Pro");
    // The newest order is found by its time and not by its place: it stands second here, and its
    // 10 minutes are reported instead of 50. Its 1250 cents read as 12.50, without a currency
    // sign.
    RecentPendingOrderText text = recentPendingOrderText({older, newer}, kNow, l10n());
    EXPECT_EQ(text.minutes, 10);
    EXPECT_EQ(text.amount, QStringLiteral("12.50"));
    EXPECT_EQ(text.kind, l10n().recentPendingOrderKindPlan() + QStringLiteral("「Pro」"));

    DomainOrder deposit = order(OrderStatus::pending, -5);
    // This period value alone changes the wording from a plan to a deposit.
    deposit.period = QStringLiteral("deposit");
    text = recentPendingOrderText({deposit}, kNow, l10n());
    EXPECT_EQ(text.minutes, 0) << "an order dated in the future";
    EXPECT_EQ(text.kind, l10n().recentPendingOrderKindDeposit());
    // The age is held between 0 and 1440 minutes, the length of a day: the order dated five
    // minutes ahead gave 0, and 5000 minutes are cut to 1440.
    EXPECT_EQ(recentPendingOrderText({order(OrderStatus::pending, 5000)}, kNow, l10n()).minutes, 1440);
}

// The decision rests on the wording of the message, so a transport error phrased in some other way
// has to be added to what the function recognises. The refusal at the end carries the prefix that
// mapPaymentResult puts before a reason.
TEST_F(PaymentRules, TransportFailuresAreToldFromRefusals)
{
    for (const char *text : {"Connection reset by peer", "Operation timed out", "NetworkException: host down",
                             "SocketException: closed"}) {
        EXPECT_TRUE(looksLikeTransportFailure(QString::fromLatin1(text))) << text;
    }
    EXPECT_FALSE(looksLikeTransportFailure(QStringLiteral("支付失败: 余额不足")));
}

} // namespace
} // namespace vesk::account
