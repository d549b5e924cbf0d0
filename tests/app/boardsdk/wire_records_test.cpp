/*
 * Pins down how loosely typed panel JSON becomes typed records, and how those records turn into
 * JSON, text and app models. The usual path is readOk, which calls fromJson, then a comparison of
 * fields, then toJson or toModel on the result. Records disagree on purpose-built details such as
 * whether text or 1 is accepted for a flag, a number or a date, so a rule seen in one test must
 * not be carried over to another record. The tests share no mutable state and can run in any
 * order.
 */
#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/api/models/checkin_models.h"
#include "boardsdk/api/models/payment_result_model.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_login_models.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>

namespace vesk::boardsdk {
namespace {

// A failed read is reported with the reader's error text but does not stop the test: a
// default-constructed T is returned, so later comparisons may fail as a consequence. Look at the
// first failure. T needs a default constructor.
template <typename T> T readOk(const Json &j)
{
    auto r = T::fromJson(j);
    EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().toStdString());
    return r ? *r : T{};
}

QDateTime wireTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

TEST(PanelUserInfo, OnlyAnEmailGivesTheDefaults)
{
    const UserInfo u = readOk<UserInfo>({{"email", "a@b.c"}});
    EXPECT_EQ(u.transferEnable, 0);
    EXPECT_EQ(u.balance, 0);
    EXPECT_EQ(u.commissionBalance, 0);
    EXPECT_FALSE(u.banned);
    // The two reminder flags default to true, while banned defaults to false.
    EXPECT_TRUE(u.remindExpire);
    EXPECT_TRUE(u.remindTraffic);
    EXPECT_EQ(u.uuid, QString());
    EXPECT_EQ(u.avatarUrl, QString());
    // An optional counts as true when it holds anything, even zero, so this checks that the fields
    // are absent and not merely zero.
    EXPECT_FALSE(u.planId || u.discount || u.commissionRate || u.telegramId || u.expiredAt || u.createdAt ||
                 u.lastLoginAt);
}

TEST(PanelUserInfo, LooseValuesAndFailures)
{
    // Numeric text is parsed, so "1024.5" gives 1024.5. Text that is no number leaves the optional
    // discount unset but turns balance into 0. A null flag takes its default, here true, whereas 0
    // switches it off.
    const UserInfo u = readOk<UserInfo>({{"email", "a@b.c"},
                                         {"transfer_enable", "1024.5"},
                                         {"discount", "abc"},
                                         {"plan_id", 12.9},
                                         {"banned", 1},
                                         {"remind_expire", nullptr},
                                         {"remind_traffic", 0},
                                         {"expired_at", "1714550400"},
                                         {"telegram_id", 123456},
                                         {"balance", "abc"}});
    EXPECT_EQ(u.transferEnable, 1024.5);
    EXPECT_EQ(u.discount, std::nullopt);
    // A fractional number is cut, not rounded: 12.9 gives 12.
    EXPECT_EQ(u.planId, 12);
    EXPECT_TRUE(u.banned);
    EXPECT_TRUE(u.remindExpire);
    EXPECT_FALSE(u.remindTraffic);
    EXPECT_EQ(u.expiredAt, wireTime(1714550400));
    EXPECT_EQ(u.telegramId, QStringLiteral("123456"));
    EXPECT_EQ(u.balance, 0);
    // Text is stricter than a number here: "12.5" is not cut to 12 but leaves the plan id unset.
    EXPECT_EQ(readOk<UserInfo>({{"email", "x"}, {"plan_id", "12.5"}}).planId, std::nullopt);

    // Nothing partial: a missing e-mail, a non-text uuid or a date out of range fail the whole read.
    for (const Json &bad :
         {Json{{"uuid", "u"}}, Json{{"email", 5}}, Json{{"email", "x"}, {"uuid", 5}},
          Json{{"email", "x"}, {"avatar_url", false}}, Json{{"email", "x"}, {"created_at", 8640000000001LL}}})
        EXPECT_FALSE(UserInfo::fromJson(bad).has_value()) << bad.dump();
}

TEST(PanelUserInfo, WritesFlagsAsIntegersAndReadsBackEqual)
{
    const UserInfo u =
        readOk<UserInfo>({{"email", "a@b.c"}, {"banned", true}, {"created_at", 1700000000}, {"remind_traffic", false}});
    const Json j = u.toJson();
    EXPECT_EQ(j["banned"], Json(1));
    EXPECT_EQ(j["remind_expire"], Json(1));
    EXPECT_EQ(j["remind_traffic"], Json(0));
    EXPECT_EQ(j["created_at"], Json(1700000000));
    // An unset date is written as null rather than left out, so the object has its 16 keys even
    // for a sparsely filled record.
    EXPECT_EQ(j["last_login_at"], Json(nullptr));
    // A sorted object would put banned ahead of email, so this checks that the order of writing is
    // kept.
    EXPECT_EQ(j.begin().key(), "email");
    EXPECT_EQ(j.size(), 16u);
    EXPECT_EQ(readOk<UserInfo>(j), u);
    EXPECT_TRUE(u.toString().startsWith(QStringLiteral("UserInfo(email: a@b.c, transferEnable: 0.0, ")));
}

TEST(PanelPlan, ReadsPricesInHundredthsAndWritesThemBack)
{
    // Prices arrive in hundredths, as numbers or text: 999 becomes 9.99 and "1990" becomes 19.9.
    // The fractional id 3.7 is cut to 3.
    const Plan p = readOk<Plan>({{"id", 3.7},
                                 {"transfer_enable", 100},
                                 {"name", "Basic"},
                                 {"month_price", 999},
                                 {"year_price", "1990"},
                                 {"show", 1},
                                 {"sell", nullptr},
                                 {"renew", "1"},
                                 {"capacity_limit", "∞"}});
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.monthPrice, 9.99);
    EXPECT_EQ(p.yearPrice, 19.9);
    EXPECT_TRUE(p.show);
    // A null sell falls back to true, but renew given as the text "1" reads as false: text does
    // not switch this flag on.
    EXPECT_TRUE(p.sell);
    EXPECT_FALSE(p.renew);
    const Json j = p.toJson();
    EXPECT_EQ(j["month_price"], Json(999));
    // Writing back needs rounding. In a double, 19.9 times 100 comes out just below 1990, so
    // cutting the fraction would write 1989.
    EXPECT_EQ(j["year_price"], Json(1990));
    EXPECT_EQ(j["onetime_price"], Json(nullptr));
    EXPECT_EQ(j["sell"], Json(1));
    EXPECT_EQ(j["show"], Json(1));
    // The capacity limit is kept as raw JSON, so text such as this survives the round trip
    // unchanged.
    EXPECT_EQ(j["capacity_limit"], Json("∞"));

    // The required fields are strict: a missing id, an id given as text and a name given as a
    // number each fail the read.
    for (const Json &bad :
         {Json{{"transfer_enable", 1}, {"name", "n"}}, Json{{"id", "3"}, {"transfer_enable", 1}, {"name", "n"}},
          Json{{"id", 3}, {"transfer_enable", 1}, {"name", 4}}})
        EXPECT_FALSE(Plan::fromJson(bad).has_value()) << bad.dump();
}

TEST(PanelRecords, EqualityFollowsTypeOrderAndNaN)
{
    Plan a;
    a.tags = QStringList{QStringLiteral("x"), QStringLiteral("y")};
    Plan b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Tags compare as a list, so the same two in another order make a different plan.
    b.tags = QStringList{QStringLiteral("y"), QStringLiteral("x")};
    EXPECT_NE(a, b);

    // NaN is unequal to itself under the usual floating-point rules. The records treat two NaN
    // prices as equal; otherwise a record would differ from its own copy and could not be found
    // again in a hash set.
    a.monthPrice = NAN;
    b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Maps compare by their entries, not their key order.
    a.capacityLimit = Json::parse(R"({"a":1,"b":[1,2]})");
    b = a;
    b.capacityLimit = Json::parse(R"({"b":[1,2],"a":1})");
    EXPECT_EQ(a, b);
    // Equal records must hash alike, so the hash may not depend on key order either.
    EXPECT_EQ(qHash(a), qHash(b));
    // Inside an array the order does count: [2,1] differs from [1,2].
    b.capacityLimit = Json::parse(R"({"b":[2,1],"a":1})");
    EXPECT_NE(a, b);

    // The same values in records of two types: their text forms name their own type.
    const OrderPlan op = readOk<OrderPlan>({{"id", 3}, {"name", "Basic"}});
    // Missing optional values are spelled null in the text form.
    EXPECT_EQ(op.toString(), QStringLiteral("OrderPlan(id: 3, name: Basic, onetimePrice: null, content: null)"));
    EXPECT_EQ(toModel(op).toString(),
              QStringLiteral("OrderPlanModel(id: 3, name: Basic, onetimePrice: null, content: null)"));
}

TEST(PanelRecords, TextFormSpellsDatesInLocalTimeAndWholeRealsWithAPoint)
{
    CommissionDetail c;
    // Built in local time, and the text form is local too, so the expected string holds in
    // whatever time zone the tests run.
    c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0));
    c.tradeNo = QStringLiteral("T1");
    // The id, the amounts and commissionStatus were not set above; the text shows their defaults,
    // with 2 for the status.
    EXPECT_EQ(c.toString(), QStringLiteral("CommissionDetail(id: 0, orderAmount: 0, tradeNo: T1, getAmount: 0, "
                                           "commissionStatus: 2, createdAt: 2024-05-01 08:00:00.000)"));
    PlanDetails d;
    d.price = 12;
    // The comma belongs to the check: it rules out further digits after the expected ones.
    EXPECT_TRUE(d.toString().contains(QStringLiteral("price: 12.0,")));
    d.price = 9.99;
    EXPECT_TRUE(d.toString().contains(QStringLiteral("price: 9.99,")));
}

TEST(PanelConfigData, LenientFlagsAndTheWhitelist)
{
    // Both 1 and true switch a flag on, and a missing flag is off. The whitelist may arrive as 0
    // in place of a list.
    const ConfigData c =
        readOk<ConfigData>({{"is_email_verify", 1}, {"is_captcha", true}, {"email_whitelist_suffix", 0}});
    EXPECT_TRUE(c.isEmailVerify);
    EXPECT_TRUE(c.isCaptcha);
    EXPECT_FALSE(c.isInviteForce);
    EXPECT_TRUE(c.emailWhitelistSuffix.isEmpty());
    EXPECT_EQ(c.recaptchaV3ScoreThreshold, 0.5);
    EXPECT_EQ(c.captchaType, QString());
    // An empty whitelist is written as 0, not as an empty array, the same form it was read from.
    EXPECT_EQ(c.toJson()["email_whitelist_suffix"], Json(0));
    ConfigData two = c;
    two.emailWhitelistSuffix = {QStringLiteral("a.com"), QStringLiteral("b.com")};
    EXPECT_EQ(two.toJson()["email_whitelist_suffix"], Json::array({"a.com", "b.com"}));
    // The array form must read back as well, so a filled whitelist survives a round trip.
    EXPECT_EQ(readOk<ConfigData>(two.toJson()), two);
}

TEST(PanelCoupon, NormalisationOfLooseFields)
{
    struct Case {
        Json value;
        Json normalised;
    };
    // Halves round away from zero, for text and numbers alike: "9.5" and 9.5 give 10, "9.4" gives
    // 9 and "-2.5" gives -3. Text that is no number becomes null.
    const Case values[] = {{"10", 10}, {"9.5", 10}, {"9.4", 9}, {"-2.5", -3}, {9.5, 10}, {"ten", nullptr}, {7, 7}};
    for (const auto &c : values)
        EXPECT_EQ(normalizeCouponJson({{"value", c.value}})["value"], c.normalised) << c.value.dump();
    // A text list is split at commas, trimmed and stripped of empty parts, so "1, 2,,3" gives
    // three ids. Numbers in an array become text. An empty text or a bare number gives null.
    const Case ids[] = {{"1, 2,,3", Json::array({"1", "2", "3"})},
                        {Json::array({1, 2}), Json::array({"1", "2"})},
                        {"", nullptr},
                        {4, nullptr}};
    for (const auto &c : ids)
        EXPECT_EQ(normalizeCouponJson({{"limit_plan_ids", c.value}})["limit_plan_ids"], c.normalised);
    // Normalising does not add a key that the input lacks.
    EXPECT_FALSE(normalizeCouponJson(Json::object()).contains("value"));
    // Infinity is not treated like "ten": it raises a ReadError instead of becoming null.
    // CouponData::fromJson, checked at the end of this test, reports the same input as a failed
    // result and lets no exception out.
    EXPECT_THROW(normalizeCouponJson({{"value", "Infinity"}}), json::ReadError);

    // The date is accepted as text, but show is not: "1" reads as false. A period list under
    // limit_period is ignored, since this record reads limitPeriod, as the next input shows.
    const CouponData c = readOk<CouponData>(
        {{"created_at", "1700000000"}, {"show", "1"}, {"limit_period", Json::array({"month_price"})}, {"type", 1}});
    EXPECT_EQ(c.createdAt, wireTime(1700000000));
    EXPECT_FALSE(c.show);
    EXPECT_TRUE(c.limitPeriod.is_null());
    const CouponData p = readOk<CouponData>({{"limitPeriod", Json::array({"month_price"})}, {"show", 1}});
    EXPECT_TRUE(p.show);
    const Json j = p.toJson();
    EXPECT_EQ(j["limitPeriod"], Json::array({"month_price"}));
    EXPECT_FALSE(j.contains("limit_period"));
    EXPECT_FALSE(CouponData::fromJson({{"value", "Infinity"}}).has_value());
}

TEST(PanelPaymentMethod, FeesLimitsAndAvailability)
{
    // A numeric id becomes text, and a fee is read from text, with 0 for one that cannot be
    // parsed.
    const PaymentMethodInfo m = readOk<PaymentMethodInfo>({{"id", 7},
                                                           {"name", "Alipay"},
                                                           {"fee_percent", "2.5"},
                                                           {"handling_fee_fixed", "x"},
                                                           {"is_available", 0},
                                                           {"min_amount", "abc"},
                                                           {"config", {{"k", "v"}}}});
    EXPECT_EQ(m.id, QStringLiteral("7"));
    EXPECT_EQ(m.feePercent, 2.5);
    EXPECT_EQ(m.feeFixed, 0);
    // The number 0 does not make a method unavailable; the boolean false, checked below, does.
    EXPECT_TRUE(m.isAvailable);
    // A limit that is present but unreadable becomes 0.0, while an absent one stays unset.
    EXPECT_EQ(m.minAmount, 0.0);
    EXPECT_EQ(m.maxAmount, std::nullopt);
    EXPECT_FALSE(readOk<PaymentMethodInfo>({{"is_available", false}}).isAvailable);
    // When both names for the percentage are present, handling_fee_percent wins over fee_percent.
    EXPECT_EQ(readOk<PaymentMethodInfo>({{"handling_fee_percent", 1}, {"fee_percent", 9}}).feePercent, 1);

    // The second argument decides what identifies the method afterwards: its name or its id. That
    // value is then written under the key "payment".
    const PaymentMethodModel v2 = toModel(m, m.name), vu = toModel(m, m.id);
    EXPECT_EQ(v2.paymentMethod, QStringLiteral("Alipay"));
    EXPECT_EQ(vu.paymentMethod, QStringLiteral("7"));
    const Json j = v2.toJson();
    EXPECT_EQ(j["payment"], Json("Alipay"));
    EXPECT_EQ(j["handling_fee_percent"], Json(2.5));
    EXPECT_EQ(j["is_available"], Json(true));
    // The outer parentheses are required: the macro would otherwise split its arguments at the
    // comma inside the braces.
    EXPECT_EQ(j["config"], (Json{{"k", "v"}}));
}

TEST(PanelTickets, DetailNormalisationAndStrictMessages)
{
    // The .9 in created_at shows that detail dates are cut to whole seconds; rounding would give
    // 1700000001 and fail the check in the loop.
    const Json base = {{"id", 42},
                       {"level", 1},
                       {"reply_status", 0},
                       {"status", 0},
                       {"subject", "s"},
                       {"created_at", 1700000000.9},
                       {"updated_at", 1700000001},
                       {"user_id", 9}};
    const Json msg = {{"id", 1},         {"ticket_id", 42},          {"is_me", true},
                      {"message", "hi"}, {"created_at", 1700000000}, {"updated_at", 1700000000}};
    // The two inputs go into the keys of the same names; count is the number of messages expected
    // after normalising and reading.
    struct Case {
        Json messages, message;
        int count;
    };
    // A null "messages" counts as absent and lets "message" take its place. Any other value blocks
    // that fallback, so a text there gives no messages even though "message" holds one.
    const Case cases[] = {{nullptr, Json::array({msg}), 1}, // the conversation under "message"
                          {"text", Json::array({msg}), 0},  // "message" only when "messages" is absent
                          {Json::object(), nullptr, 0},     // not a list
                          {nullptr, nullptr, 0}};
    for (const auto &c : cases) {
        Json in = base;
        in["messages"] = c.messages;
        in["message"] = c.message;
        const Json normal = normalizeTicketDetailJson(in);
        // The normaliser removes "message" whether or not it was used, so the reader has one place
        // to look.
        EXPECT_FALSE(normal.contains("message"));
        const TicketDetail d = readOk<TicketDetail>(normal);
        EXPECT_EQ(d.messages.size(), c.count);
        EXPECT_EQ(d.createdAt, wireTime(1700000000));
        // The written form needs no second normalising: it reads back directly to an equal record.
        EXPECT_EQ(readOk<TicketDetail>(d.toJson()), d);
        EXPECT_EQ(d.toJson()["created_at"], Json(1700000000));
    }
    Json intMe = msg;
    // Messages are strict about is_me: 1 is refused here, although other records accept it as a
    // flag.
    intMe["is_me"] = 1;
    EXPECT_FALSE(TicketMessage::fromJson(intMe).has_value());
    // Normalising does not supply missing fields, so a detail without a subject still fails in the
    // reader.
    Json noSubject = base;
    noSubject.erase("subject");
    EXPECT_FALSE(TicketDetail::fromJson(normalizeTicketDetailJson(noSubject)).has_value());
    EXPECT_EQ(readOk<TicketMessage>(msg).toJson()["is_me"], Json(true));

    // A ticket of the list without a message maps to an empty one.
    Json listed = base;
    const TicketModel t = toModel(readOk<Ticket>(listed));
    EXPECT_EQ(t.message, QString());
    EXPECT_EQ(t.updatedAt, wireTime(1700000001));
}

TEST(PanelNotice, ReadsAndWrites)
{
    const Notice n =
        readOk<Notice>({{"id", 1}, {"title", "t"}, {"content", "<p>c</p>"}, {"show", "1"}, {"tags", nullptr}});
    // The text "1" does not count as true; the flag is off and is written as the number 0.
    EXPECT_FALSE(n.show);
    // A notice keeps its date as plain seconds, so a missing one is 0 and is written as 0, not
    // null.
    EXPECT_EQ(n.createdAt, 0);
    EXPECT_EQ(n.tags, std::nullopt);
    const Json j = n.toJson();
    EXPECT_EQ(j["show"], Json(0));
    EXPECT_EQ(j["tags"], Json(nullptr));
    EXPECT_EQ(j["created_at"], Json(0));
    EXPECT_EQ(readOk<Notice>(j), n);
    // An empty tag list stays an empty array and is not merged with the null of a missing one.
    EXPECT_EQ(readOk<Notice>({{"id", 1}, {"title", "t"}, {"content", ""}, {"tags", Json::array()}}).toJson()["tags"],
              Json::array());
    // Each input breaks one field: a tag that is a number, a date given as text, and an image
    // address that is a number.
    for (const Json &bad : {Json{{"id", 1}, {"title", "t"}, {"content", "c"}, {"tags", Json::array({1})}},
                            Json{{"id", 1}, {"title", "t"}, {"content", "c"}, {"created_at", "5"}},
                            Json{{"id", 1}, {"title", "t"}, {"content", "c"}, {"img_url", 5}}})
        EXPECT_FALSE(Notice::fromJson(bad).has_value()) << bad.dump();
    // Mapping to the model must not alter the JSON form, including the nulls and the 0 for show.
    EXPECT_EQ(toModel(n).toJson(), j);
}

TEST(PanelInvites, TheTwoFamiliesMapOntoTheSameFigures)
{
    const v2board::InviteInfo full = readOk<v2board::InviteInfo>(
        {{"codes",
          Json::array({{{"code", "abc"}, {"status", 2}}, {{"code", "def"}, {"status", 0}, {"created_at", 10}}})},
         {"stat", {{"register_count", 3}, {"commission_balance", 90}, {"commission_pending_balance", 30}}}});
    const InviteInfoModel m = toModel(full);
    // The named figures are laid out by position: register_count 3 comes first, commission_balance
    // 90 fills the second and the last place, commission_pending_balance 30 the third, and the
    // fourth is 0.
    EXPECT_EQ(m.stat, (QList<qint64>{3, 90, 30, 0, 90}));
    ASSERT_EQ(m.codes.size(), 2);
    // A status of 2 counts as true, 0 as false.
    EXPECT_TRUE(m.codes[0].status);
    EXPECT_FALSE(m.codes[1].status);
    // A code without a date gets the start of the epoch rather than an unset value.
    EXPECT_EQ(m.codes[0].createdAt, wireTime(0));
    EXPECT_EQ(m.codes[1].createdAt, wireTime(10));
    // Without statistics the list stays empty; it is not filled with zeros.
    EXPECT_EQ(toModel(v2board::InviteInfo{}).stat, QList<qint64>());
    EXPECT_EQ(v2board::InviteInfo{}.toJson()["stat"], Json(nullptr));

    // This family sends the statistics as a bare list, here with two of the five figures.
    const vuzuzi::InviteInfo vu = readOk<vuzuzi::InviteInfo>(
        {{"codes",
          Json::array({{{"user_id", 1}, {"code", "c"}, {"status", true}, {"created_at", 5}, {"updated_at", 6}}})},
         {"stat", Json::array({3, 1500})}});
    const InviteInfoModel vm = toModel(vu);
    EXPECT_EQ(vm.totalInvites(), 3);
    EXPECT_EQ(vm.totalCommission(), 1500);
    // The accessors must give 0 for positions beyond the end of the list instead of reading past
    // it.
    EXPECT_EQ(vm.pendingCommission() + vm.commissionRate() + vm.availableCommission(), 0);
    EXPECT_EQ(vm.codes[0].toJson()["status"], Json(true));
    EXPECT_EQ(vm.codes[0].toJson()["created_at"], Json(5));
    EXPECT_EQ(InviteInfoModel{}.commissionRatePercent(), 0.0);
    // The user_id is required in this family's codes; the other family's codes above are read
    // without one.
    EXPECT_FALSE(vuzuzi::InviteCode::fromJson({{"code", "c"}, {"status", true}, {"created_at", 5}, {"updated_at", 6}})
                     .has_value());

    // Two lists with the same codes in opposite order must compare unequal, so equality depends on
    // the order received.
    InviteInfoModel swapped = vm;
    swapped.codes.push_back(swapped.codes[0]);
    swapped.codes[0].code = QStringLiteral("other");
    InviteInfoModel reversed = swapped;
    std::swap(reversed.codes[0], reversed.codes[1]);
    EXPECT_NE(swapped, reversed);
}

TEST(PanelOrders, MappingKeepsNestedPlansAndAmounts)
{
    const OrderResponse r =
        readOk<OrderResponse>({{"data", Json::array({{{"trade_no", "T1"},
                                                      {"total_amount", 1234},
                                                      {"created_at", 1700000000},
                                                      {"plan", {{"id", 2}, {"name", "Pro"}, {"onetime_price", 500}}}},
                                                     {{"trade_no", "T2"}}})},
                               {"total", 2}});
    ASSERT_EQ(r.data.size(), 2);
    const OrderModel first = toModel(r.data[0]), second = toModel(r.data[1]);
    // Order amounts are taken over as they stand: 1234 stays 1234.0 and is not divided by 100 like
    // the prices of a Plan.
    EXPECT_EQ(first.totalAmount, 1234.0);
    EXPECT_EQ(first.orderPlan->name, QStringLiteral("Pro"));
    EXPECT_EQ(first.orderPlan->onetimePrice, 500.0);
    EXPECT_EQ(first.toJson()["plan"]["onetime_price"], Json(500.0));
    // An order without a plan writes the key with null instead of dropping it.
    EXPECT_EQ(second.toJson()["plan"], Json(nullptr));
    EXPECT_TRUE(second.toString().contains(QStringLiteral(", orderPlan: null")));
    // The total alone is not enough; the list under data is required.
    EXPECT_FALSE(OrderResponse::fromJson({{"total", 1}}).has_value());
    // An order's date must be a number. The text form that UserInfo accepts fails the read here.
    EXPECT_FALSE(Order::fromJson({{"created_at", "1700000000"}}).has_value());

    CreateOrderRequest create{3, QStringLiteral("month_price"), std::nullopt};
    // An unset coupon is sent as an explicit null, and the keys keep this order.
    EXPECT_EQ(create.toJson().dump(), R"({"plan_id":3,"period":"month_price","coupon_code":null})");
}

TEST(PanelSubscription, LooseReplyMapsOntoTheModel)
{
    // Numbers may come as text, also inside the nested plan, and expired_at is accepted as text. A
    // date that cannot be read, such as "soon", is left unset and does not fail the record.
    const SubscriptionInfo s = readOk<SubscriptionInfo>({{"subscribe_url", "https://x/s"},
                                                         {"u", "100"},
                                                         {"d", 2.5},
                                                         {"expired_at", "1700000000"},
                                                         {"next_reset_at", "soon"},
                                                         {"plan", {{"name", "Pro"}, {"price", "9.9"}, {"id", "4"}}}});
    const SubscriptionModel m = toModel(s);
    EXPECT_EQ(m.u, 100);
    // The model holds whole numbers, so 2.5 is cut to 2.
    EXPECT_EQ(m.d, 2);
    EXPECT_EQ(m.expiredAt, wireTime(1700000000));
    EXPECT_EQ(m.nextResetAt, std::nullopt);
    EXPECT_EQ(m.plan->price, 9.9);
    EXPECT_EQ(m.plan->id, 4);
    EXPECT_EQ(m.toJson()["expired_at"], Json(1700000000));
    EXPECT_EQ(m.toJson()["plan"]["name"], Json("Pro"));
    // Record and model must produce the same text, which covers key order and number form as well
    // as the values.
    EXPECT_EQ(m.toJson().dump(), s.toJson().dump());
}

TEST(PanelPlanModel, JsonFormOfSellAndPrices)
{
    Plan wire = readOk<Plan>({{"id", 1}, {"transfer_enable", 1}, {"name", "n"}, {"month_price", 1990}, {"sell", 0}});
    PlanModel m = toModel(wire);
    // The wire value 0 arrives in the model as false and is written as 0 again.
    EXPECT_EQ(m.sell, false);
    EXPECT_EQ(m.toJson()["sell"], Json(0));
    EXPECT_EQ(m.toJson()["month_price"], Json(1990));
    // The model's flag has a third state: once cleared it is written as null, distinct from 0.
    m.sell.reset();
    EXPECT_EQ(m.toJson()["sell"], Json(nullptr));
    PlanModel copy = m;
    EXPECT_EQ(copy, m);
    EXPECT_EQ(qHash(copy), qHash(m));
    QSet<PlanModel> set{m, copy};
    // Equality and hash together make the set treat the copy as a duplicate and keep one entry.
    EXPECT_EQ(set.size(), 1);
}

TEST(PaymentResult, VariantsTextJsonAndWhen)
{
    const auto ok = PaymentResultModel::success(std::nullopt, QStringLiteral("Payment successful"));
    const auto qr = PaymentResultModel::redirect(QStringLiteral("weixin://x"), QStringLiteral("qrcode"));
    const auto failed = PaymentResultModel::failed(QStringLiteral("Payment successful"));
    // Both carry the same text, so the kind of result has to take part in the comparison.
    EXPECT_NE(ok, failed);
    EXPECT_EQ(qr, PaymentResultModel::redirect(QStringLiteral("weixin://x"), QStringLiteral("qrcode")));
    // The kind is written last, under runtimeType, and missing headers are written as null.
    EXPECT_EQ(qr.toJson().dump(), R"({"url":"weixin://x","method":"qrcode","headers":null,"runtimeType":"redirect"})");
    EXPECT_TRUE(ok.toString().startsWith(QStringLiteral("PaymentResultModel.success(transactionId: null, ")));
    EXPECT_TRUE(failed.toString().startsWith(QStringLiteral("PaymentResultModel.failed(message: ")));
    // The callbacks stand in the order success, redirect, failed, and exactly one decides the
    // result. The cast to int gives the three of them the same return type.
    const auto which = [](const PaymentResultModel &r) {
        return r.when([](const auto &, const auto &, const auto &) { return 0; },
                      [](const QString &url, const QString &, const Json &) { return int(url.size()); },
                      [](const auto &, const auto &, const auto &) { return -1; });
    };
    EXPECT_EQ(which(ok), 0);
    EXPECT_EQ(which(qr), 10);
    EXPECT_EQ(which(failed), -1);
}

TEST(Checkin, StatusAndResultFromLooseReplies)
{
    // This reader hands back a status directly, with no error result to check. Flags and numbers
    // may be text, and a reason made of blanks counts as none.
    const CheckinStatus s =
        CheckinStatus::fromJson({{"enabled", 1}, {"checked_today", "0"}, {"streak", "3"}, {"reason", "  "}});
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.checkedToday);
    EXPECT_EQ(s.streak, 3);
    EXPECT_EQ(s.reason, std::nullopt);
    // Input that is not an object gives the defaults instead of a failure.
    EXPECT_EQ(CheckinStatus::fromJson(Json::array()).streak, 0);

    const auto fallback = std::optional<QString>(QStringLiteral("签到成功"));
    const CheckinResult r = CheckinResult::fromJson({{"success", true}, {"message", ""}}, fallback);
    EXPECT_TRUE(r.success);
    // An empty message is replaced by the fallback that the caller passes in.
    EXPECT_EQ(r.message, fallback);
    EXPECT_EQ(r.streak, std::nullopt);
    EXPECT_EQ(CheckinResult::fromJson({{"streak", nullptr}}, {}).streak, std::nullopt);
    // A streak that is present but unreadable becomes 0, whereas null or a missing key leaves it
    // unset.
    EXPECT_EQ(CheckinResult::fromJson({{"streak", "x"}}, {}).streak, 0);
    EXPECT_EQ(CheckinResult::fromJson({{"traffic", " 1 GB "}, {"message", "m"}}, fallback).traffic,
              QStringLiteral("1 GB"));
}

TEST(LoginData, UserMustBeAnObject)
{
    const LoginData d = readOk<LoginData>({{"token", "t"}, {"auth_data", "Bearer x"}, {"user", {{"id", 1}}}});
    EXPECT_EQ(d.authData, QStringLiteral("Bearer x"));
    // A user given as text fails the whole login record.
    EXPECT_FALSE(LoginData::fromJson({{"user", "me"}}).has_value());
    // The success flag must be a real boolean; 1 is refused.
    EXPECT_FALSE(VerificationCodeResponse::fromJson({{"success", 1}}).has_value());
}

} // namespace
} // namespace vesk::boardsdk
