/*
 * Plays a provider's panel in memory, with accounts, sessions, orders, tickets, invitations, gift
 * cards and the subscription document, in the reply style of either of two panel families. handle
 * is the main way in: it reads the body, notes the reply language, applies orders completed
 * earlier, then tries the public routes and, past the sign-in check, those of the signed-in user.
 * The routes edit shared JSON lists and mostly answer through ok and fail, which build the
 * family's envelope. Separate methods let a caller script orders, payments and replies, and state
 * and restore carry the changing lists between runs.
 */
#include "panel_model.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <array>

namespace vesk::stub {

namespace {

// Plans state their traffic in GiB and users in bytes. This factor converts between them: 100
// becomes 107374182400.
constexpr qint64 gib = 1073741824;

std::string text(const QString &value)
{
    return value.toStdString();
}

// Returns a JSON object whatever the body was, so the routes can look fields up without checking.
// A parse failure, an array or a bare value falls through to the form reading, where each value is
// text: "a=1&b=2" becomes {"a": "1", "b": "2"}.
PanelJson bodyJson(const HttpRequest &request)
{
    PanelJson parsed = PanelJson::parse(request.body.toStdString(), nullptr, false);
    if (parsed.is_object()) {
        return parsed;
    }
    // Form bodies too, as the real panels accept both.
    PanelJson form = PanelJson::object();
    for (const auto &[key, value] : parseQuery(request.body)) {
        form[text(key)] = text(value);
    }
    return form;
}

// Gives a field as text whether it came from JSON or a form: the number 42 and the string "42"
// both give "42", and true gives "true". A missing field and a null one give an empty string, so
// callers cannot tell them from an empty value.
QString field(const PanelJson &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return {};
    }
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QByteArray dump(const PanelJson &value)
{
    return QByteArray::fromStdString(value.dump());
}

} // namespace

PanelModel::PanelModel(PanelMode mode) : panelMode(mode), startedAt(now())
{
    const bool vz = mode == PanelMode::vuzuzi;
    // The demo user's position, index 0, matters. restore requires its fields of each saved user,
    // register copies it and patchUser edits it. Sessions refer to users by position in this list
    // and not by "id", so entries must keep their places. Money is in hundredths: the balance 1250
    // is 12.50.
    users.push_back({{"id", 1},
                     {"email", "demo@example.com"},
                     {"password", "demo-password"},
                     {"token", "demo-subscribe-token"},
                     {"uuid", "7c1e5a52-6a0f-4b2e-9d9a-1f2f3c4d5e6f"},
                     {"plan_id", 1},
                     {"balance", 1250},
                     {"commission_balance", 30000},
                     {"transfer_enable", 100 * gib},
                     {"u", 2 * gib},
                     {"d", 5 * gib},
                     {"expired_at", now() + 30 * 86400},
                     {"created_at", now() - 90 * 86400},
                     {"banned", 0}});
    // A null price means the period is not sold, which is different from a price of 0: plan 3 can
    // be ordered for a month at no cost but not for a year. The flags are booleans in one family
    // and the number 1 in the other, as the client has to read both.
    const auto plan = [vz](int id, const char *name, int gb, PanelJson month, PanelJson year, int sort) {
        PanelJson p = {{"id", id},
                       {"group_id", 1},
                       {"transfer_enable", gb},
                       {"name", name},
                       {"speed_limit", nullptr},
                       {"show", vz ? PanelJson(true) : PanelJson(1)},
                       {"sort", sort},
                       {"renew", vz ? PanelJson(true) : PanelJson(1)},
                       {"content", std::string("<p>") + name + "</p>"},
                       {"month_price", month},
                       {"quarter_price", nullptr},
                       {"half_year_price", nullptr},
                       {"year_price", year},
                       {"two_year_price", nullptr},
                       {"three_year_price", nullptr},
                       {"onetime_price", nullptr},
                       {"reset_price", 500},
                       {"capacity_limit", nullptr},
                       {"created_at", 1700000000},
                       {"updated_at", 1700000000}};
        if (vz) {
            p["tags"] = PanelJson::array({"hot"});
            p["sell"] = true;
            p["device_limit"] = 3;
        }
        return p;
    };
    plans.push_back(plan(1, "Basic", 100, 1500, 15000, 1));
    plans.push_back(plan(2, "Pro", 500, 3000, 30000, 2));
    plans.push_back(plan(3, "Free trial", 10, 0, nullptr, 3));
    notices.push_back({{"id", 1},
                       {"title", "Welcome"},
                       {"content", "Service notice for the stand-in panel."},
                       {"show", 1},
                       {"img_url", nullptr},
                       {"tags", PanelJson::array({"公告"})},
                       {"created_at", 1700000000},
                       {"updated_at", 1700000000}});
    inviteCodes.push_back({{"id", 1},
                           {"user_id", 1},
                           {"code", "DEMO0001"},
                           {"status", 0},
                           {"pv", 3},
                           {"created_at", 1700000000},
                           {"updated_at", 1700000000}});
}

// Gives the changing data under the keys that restore demands, so a key added or renamed here has
// to change there too. Pictures are raw bytes and go out as base64, because a JSON string must be
// valid UTF-8. Plans, notices, mail codes, the count of failed sign-ins and the scripted payment
// and subscription settings are not included, and restore leaves them as they are.
PanelJson PanelModel::state() const
{
    PanelJson pictures = PanelJson::array();
    for (const QByteArray &image : images) {
        pictures.push_back(image.toBase64().toStdString());
    }
    return {{"users", users},
            {"sessions", sessions},
            {"orders", orders},
            {"tickets", tickets},
            {"images", pictures},
            {"invite_codes", inviteCodes},
            {"commissions", commissions},
            {"gift_redeemed", giftRedeemed},
            {"next_id", nextId},
            {"checked_in_today", checkedInToday},
            {"checkin_streak", checkinStreak}};
}

// Returns what is wrong with the saved state, or an empty string once it has been taken over.
// Every check comes before the first assignment, so a refused state leaves the model untouched.
QString PanelModel::restore(const PanelJson &saved)
{
    if (!saved.is_object()) {
        return QStringLiteral("the state is not a JSON object");
    }
    // True when the key exists and its value passes the given type test, for instance is_array; a
    // missing key counts as a wrong type.
    const auto has = [&saved](const char *key, bool (PanelJson::*kind)() const) {
        const auto it = saved.find(key);
        return it != saved.end() && ((*it).*kind)();
    };
    for (const char *key : {"users", "orders", "tickets", "images", "invite_codes", "commissions", "gift_redeemed"}) {
        if (!has(key, &PanelJson::is_array)) {
            return QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
        }
    }
    if (!has("sessions", &PanelJson::is_object)) {
        return QStringLiteral("\"sessions\" is not an object");
    }
    for (const char *key : {"next_id", "checkin_streak"}) {
        if (!has(key, &PanelJson::is_number_integer)) {
            return QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key));
        }
    }
    if (!has("checked_in_today", &PanelJson::is_boolean)) {
        return QStringLiteral("\"checked_in_today\" is not true or false");
    }
    // The routes read a user's fields without checking them: every user has the demo user's fields.
    if (saved["users"].empty()) {
        return QStringLiteral("there is no user");
    }
    // Compared with the first user the model holds now, as the saved list has not been taken over
    // yet. A field added to that user, by the constructor or by patchUser, is thereby required of
    // saved users as well.
    for (const PanelJson &user : saved["users"]) {
        if (!user.is_object()) {
            return QStringLiteral("a user is not an object");
        }
        for (const auto &[key, value] : users[0].items()) {
            if (!user.contains(key)) {
                return QStringLiteral("a user lacks \"%1\"").arg(QString::fromStdString(key));
            }
        }
    }
    for (const char *key : {"orders", "tickets"}) {
        for (const PanelJson &entry : saved[key]) {
            if (!entry.is_object()) {
                return QStringLiteral("an entry of \"%1\" is not an object").arg(QLatin1String(key));
            }
        }
    }
    // The index must fall inside the saved list, not the current one: with two saved users, 0 and
    // 1 pass and 2 is refused. authorizedUser later returns this index and handle uses it without
    // another range check.
    for (const auto &[credential, session] : saved["sessions"].items()) {
        if (!session.is_object() || !session.contains("user") || !session["user"].is_number_integer() ||
            session["user"].get<int>() < 0 || session["user"].get<size_t>() >= saved["users"].size()) {
            return QStringLiteral("a session names no user");
        }
    }
    // Decoded into a local list first, so a bad entry further on does not leave half of the
    // pictures replaced.
    QList<QByteArray> pictures;
    for (const PanelJson &image : saved["images"]) {
        if (!image.is_string()) {
            return QStringLiteral("a picture is not base64 text");
        }
        pictures.append(QByteArray::fromBase64(QByteArray::fromStdString(image.get<std::string>())));
    }
    // The types read below have been checked above, so the state changes over as a whole.
    users = saved["users"];
    sessions = saved["sessions"];
    orders = saved["orders"];
    tickets = saved["tickets"];
    images = pictures;
    inviteCodes = saved["invite_codes"];
    commissions = saved["commissions"];
    giftRedeemed = saved["gift_redeemed"];
    nextId = saved["next_id"].get<int>();
    checkedInToday = saved["checked_in_today"].get<bool>();
    checkinStreak = saved["checkin_streak"].get<int>();
    return {};
}

// Wraps a route's result in a 200 answer. One family sends {"data": ...} alone, the other adds
// "status", "message" and a null "error". The entries of extra stand beside "data" at top level,
// which is where the paged lists put their "total".
PanelResponse PanelModel::ok(const PanelJson &data, const PanelJson &extra) const
{
    PanelJson body = PanelJson::object();
    if (panelMode == PanelMode::vuzuzi) {
        body["status"] = "success";
        body["message"] = "操作成功";
        body["data"] = data;
        for (const auto &[key, value] : extra.items()) {
            body[key] = value;
        }
        body["error"] = nullptr;
    } else {
        body["data"] = data;
        for (const auto &[key, value] : extra.items()) {
            body[key] = value;
        }
    }
    return {200, dump(body)};
}

QString PanelModel::localized(const QString &chinese) const
{
    // The panels translate their messages by the content-language header; the stand-in knows English beside
    // Chinese.
    static const QHash<QString, QString> english = {
        {QStringLiteral("未登录或登陆已过期"), QStringLiteral("Not logged in or login expired")},
        {QStringLiteral("邮箱或密码错误"), QStringLiteral("Incorrect email or password")},
        {QStringLiteral("密码错误次数过多，请稍后再试"),
         QStringLiteral("There are too many password errors, please try again later")},
        {QStringLiteral("验证码已发送，请过一会再请求"),
         QStringLiteral("Email verification code has been sent, please request again later")},
        {QStringLiteral("邮箱已在系统中存在"), QStringLiteral("Email already exists")},
        {QStringLiteral("邮箱验证码有误"), QStringLiteral("Incorrect email verification code")},
        {QStringLiteral("该邮箱不存在系统中"), QStringLiteral("This email is not registered in the system")},
        {QStringLiteral("推广佣金余额不足"), QStringLiteral("Insufficient commission balance")},
        {QStringLiteral("今日已签到"), QStringLiteral("Already checked in today")},
        {QStringLiteral("该订阅不存在"), QStringLiteral("Subscription plan does not exist")},
        {QStringLiteral("订单不存在或已支付"), QStringLiteral("Order does not exist or has been paid")},
        {QStringLiteral("只可以取消待支付订单"), QStringLiteral("You can only cancel pending orders")},
        {QStringLiteral("优惠券无效"), QStringLiteral("Invalid coupon")},
        {QStringLiteral("存在未关闭的工单"), QStringLiteral("There are other unresolved tickets")},
        {QStringLiteral("请等待技术支持回复"), QStringLiteral("Please wait for the technical enginneer to reply")},
        {QStringLiteral("已达到创建数量上限"), QStringLiteral("The maximum number of creations has been reached")},
        {QStringLiteral("礼品卡无效"), QStringLiteral("Invalid gift card")},
        {QStringLiteral("你必须购买订阅后才可以查看此内容"),
         QStringLiteral("You must have a valid subscription to view content in this area")},
    };
    // The lookup needs the exact Chinese text, so a message changed in a route must change in the
    // table too. A message that is not listed goes out in Chinese even when English was asked for.
    // The table hides the member of the same name, hence this->.
    return this->english ? english.value(chinese, chinese) : chinese;
}

// Builds a refusal. The families may use different HTTP statuses for one fault, so a caller can
// pass both: too many failed sign-ins give 500 in V2Board mode and 429 in VUzuzi mode. Routes pass
// the Chinese text, and it is translated here.
PanelResponse PanelModel::fail(const QString &rawMessage, int v2boardStatus, int vuzuziStatus) const
{
    const QString message = localized(rawMessage);
    if (panelMode == PanelMode::vuzuzi) {
        return {vuzuziStatus,
                dump({{"status", "fail"}, {"message", text(message)}, {"data", nullptr}, {"error", nullptr}})};
    }
    return {v2boardStatus, dump({{"message", text(message)}})};
}

PanelResponse PanelModel::unauthenticated() const
{
    return fail(QStringLiteral("未登录或登陆已过期"), 403, 403);
}

// Returns the user's position in the users list, or -1 when nobody is signed in. The header goes
// before the "auth_data" query, and a header with an unknown value is not followed by a look at
// the query. The credential is compared whole, so a VUzuzi one must still carry the "Bearer " that
// login put in front.
int PanelModel::authorizedUser(const HttpRequest &request) const
{
    QString credential = QString::fromUtf8(request.header("authorization"));
    if (credential.isEmpty()) {
        credential = request.queryValue(QStringLiteral("auth_data"));
    }
    if (credential.isEmpty()) {
        return -1;
    }
    const auto it = sessions.find(text(credential));
    return it == sessions.end() ? -1 : (*it)["user"].get<int>();
}

// Takes a position in the users list and opens a further session for that user; sessions opened
// earlier stay valid. The caller must pass an index that exists, which is why register appends the
// new user first.
PanelJson PanelModel::login(int user)
{
    // The random part makes each credential a new key in sessions. The V2Board form merely has the
    // three dot-separated parts of a JWT; authorizedUser looks the string up and does not decode
    // it.
    const QString secret = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // V2Board hands out a JWT and expects it raw; VUzuzi a Sanctum token that already carries "Bearer ".
    const QString authData = panelMode == PanelMode::vuzuzi
                                 ? QStringLiteral("Bearer ") + secret
                                 : QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
                                       QString::fromLatin1(secret.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                                    QByteArray::OmitTrailingEquals)) +
                                       QStringLiteral(".sig");
    // A session has two names besides its credential: "guid", under which V2Board mode lists it,
    // and the number "tid", which VUzuzi mode lists as its id. removeActiveSession accepts either.
    sessions[text(authData)] = {{"user", user},      {"guid", text(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                                {"tid", ++nextId},   {"ip", "127.0.0.1"},
                                {"login_at", now()}, {"ua", "Vesk-SDK"}};
    // Stored like a real panel does, so every later user-info answer carries the same time.
    users[user]["last_login_at"] = now();
    return {{"token", users[user]["token"]}, {"is_admin", 0}, {"auth_data", text(authData)}};
}

PanelJson PanelModel::planJson(const PanelJson &plan) const
{
    return plan;
}

PanelJson PanelModel::userInfo(int user) const
{
    // Through a const reference, operator[] needs the key to exist. The fields that the demo user
    // does not start with are therefore read with value() and a fallback: before the first sign-in
    // the last login equals the creation time, and both reminders count as switched on until
    // /user/update stores something else.
    const PanelJson &u = users[user];
    return {{"email", u["email"]},
            {"transfer_enable", u["transfer_enable"]},
            {"last_login_at", u.value("last_login_at", u["created_at"])},
            {"created_at", u["created_at"]},
            {"banned", u["banned"]},
            {"remind_expire", u.value("remind_expire", PanelJson(1))},
            {"remind_traffic", u.value("remind_traffic", PanelJson(1))},
            {"expired_at", u["expired_at"]},
            {"balance", u["balance"]},
            {"commission_balance", u["commission_balance"]},
            {"plan_id", u["plan_id"]},
            {"discount", nullptr},
            {"commission_rate", nullptr},
            {"telegram_id", nullptr},
            {"uuid", u["uuid"]},
            {"avatar_url", "https://cdn.example.com/avatar/demo.png"}};
}

// Both ways to ask for the subscription, the token in the query and the token in the path, end in
// subscribeWith and answer alike.
PanelResponse PanelModel::subscribe(const HttpRequest &request)
{
    return subscribeWith(request, request.queryValue(QStringLiteral("token")));
}

PanelResponse PanelModel::subscribeByPath(const HttpRequest &request, const QString &token)
{
    return subscribeWith(request, token);
}

// Adds scripted orders at the end of the list. Each starts from the defaults of an unpaid month
// order, and the given fields then replace or extend them, so a test names just what it cares
// about.
void PanelModel::addOrders(const PanelJson &list)
{
    for (const auto &given : list) {
        // "age_seconds" dates the order back: 3600 makes it one hour old. It is an instruction to
        // this method and is not copied into the order.
        const qint64 created = now() - given.value("age_seconds", qint64(0));
        // The trade number joins "2026" with 100000 plus the next id, so id 8 gives "2026100008".
        // The ids come from one shared counter, which keeps the numbers apart.
        PanelJson order = {{"invite_user_id", nullptr},
                           {"plan_id", 1},
                           {"coupon_id", nullptr},
                           {"payment_id", nullptr},
                           {"type", 1},
                           {"period", "month_price"},
                           {"trade_no", "2026" + std::to_string(100000 + ++nextId)},
                           {"callback_no", nullptr},
                           {"total_amount", 1500},
                           {"status", 0},
                           {"commission_status", 0},
                           {"paid_at", nullptr},
                           {"created_at", created},
                           {"updated_at", created}};
        // Embeds the plan as it is now. An id that matches no plan, such as the 0 of a deposit,
        // leaves the order without a "plan" field.
        for (const auto &p : plans) {
            if (p["id"] == given.value("plan_id", 1)) {
                order["plan"] = p;
            }
        }
        for (const auto &[key, value] : given.items()) {
            if (key != "age_seconds") {
                order[key] = value;
            }
        }
        // Listed after the orders placed through the panel, as older ones are. A test's order never changes the
        // user's plan.
        order["applied"] = true;
        orders.push_back(order);
    }
}

// Changes the user at index 0 without checking names or types. A key that is new there is added,
// and restore then asks for it in each saved user as well.
void PanelModel::patchUser(const PanelJson &fields)
{
    for (const auto &[key, value] : fields.items()) {
        users[0][key] = value;
    }
}

// Changes just the settings that are named and keeps the others. A null "yaml" brings back the
// built-in profile, since an empty text means that none was scripted. A value of the wrong type
// throws out of the JSON library.
void PanelModel::setSubscription(const PanelJson &fields)
{
    if (fields.contains("key")) {
        subscription.key = QString::fromStdString(fields["key"].get<std::string>());
    }
    if (fields.contains("wrap")) {
        subscription.wrapInData = fields["wrap"].get<bool>();
    }
    if (fields.contains("yaml")) {
        subscription.yaml =
            QByteArray::fromStdString(fields["yaml"].is_null() ? std::string() : fields["yaml"].get<std::string>());
    }
}

namespace {

// yaml sends the profile in clear text and encrypted sends the same profile under the key.
// shareLinks sends a fixed list of two servers, so a scripted profile has no effect on it.
enum class SubscriptionFormat { yaml, encrypted, shareLinks };

// The panel picks the protocol by the "flag" query or else the user agent, lower-cased, matched as a substring in
// the order its protocol files sort backwards; "vesk" is the provider's encrypting script. Nothing matched gives
// the general base64 link list, which is what a client that forgets the flag gets.
SubscriptionFormat formatFor(const HttpRequest &request)
{
    QString flag = request.queryValue(QStringLiteral("flag")).toLower();
    if (flag.isEmpty()) {
        flag = QString::fromUtf8(request.header("user-agent")).toLower();
    }
    // The first entry found in the text wins, so the order decides. "general clash" reaches
    // "general" before "clash" and gets the link list, while "clash" alone gets YAML. Names that
    // lead to the link list still matter, because they stop the search before a later YAML name is
    // seen.
    static const char *const protocols[] = {
        "vesk",     "v2rayng", "v2rayn",         "surge",    "surfboard", "stash",   "shadowsocks", "shadowrocket",
        "sagernet", "ssrplus", "quantumult%20x", "passwall", "loon",      "general", "meta",        "clash"};
    for (const char *protocol : protocols) {
        if (flag.contains(QLatin1String(protocol))) {
            const QLatin1String name(protocol);
            if (name == QLatin1String("vesk")) {
                return SubscriptionFormat::encrypted;
            }
            if (name == QLatin1String("meta") || name == QLatin1String("clash") || name == QLatin1String("stash")) {
                return SubscriptionFormat::yaml;
            }
            return SubscriptionFormat::shareLinks;
        }
    }
    return SubscriptionFormat::shareLinks;
}

// An empty key leaves the bytes as they are: the loop's condition is then false from the start,
// which also keeps the key length of 0 from being used as a divisor. Applying the same key twice
// gives the input back.
QByteArray xorWith(const QByteArray &bytes, const QByteArray &key)
{
    QByteArray out(bytes);
    for (qsizetype i = 0; i < out.size() && !key.isEmpty(); ++i) {
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    }
    return out;
}

} // namespace

// Serves the subscription to whoever presents a user's token; no session is involved. Its refusals
// are built by hand as a bare "message", so they look the same in both families and are not
// translated.
PanelResponse PanelModel::subscribeWith(const HttpRequest &request, const QString &token)
{
    if (token.isEmpty()) {
        return {403, dump({{"message", "token is null"}})};
    }
    for (const auto &u : users) {
        if (u["token"] == text(token)) {
            // Banned, expired or without quota: an empty 200 without headers, as the panels answer.
            if ((u["expired_at"].is_number() && u["expired_at"].get<qint64>() < now()) || u["banned"] == 1 ||
                u["transfer_enable"] == 0) {
                // The second empty value replaces the default content type, so none is given.
                return {200, QByteArray(), QByteArray()};
            }
            QByteArray host = request.header("host");
            if (const auto colon = host.lastIndexOf(':'); colon > 0 && !host.startsWith('[')) {
                host.truncate(colon);
            }
            // A scripted profile replaces the built-in one entirely. The built-in rules send the
            // host the client used for this request DIRECT and the rest through the proxy group.
            const QByteArray yaml = !subscription.yaml.isEmpty()
                                        ? subscription.yaml
                                        : "mixed-port: 7890\nmode: rule\nproxies:\n"
                                          "  - {name: \"Stand-in A\", type: ss, server: 127.0.0.1, port: 8388, "
                                          "cipher: aes-128-gcm, password: demo}\n"
                                          "  - {name: \"Stand-in B\", type: ss, server: 127.0.0.1, port: 8389, "
                                          "cipher: aes-128-gcm, password: demo}\n"
                                          "proxy-groups:\n  - {name: Proxy, type: select, proxies: [\"Stand-in A\", "
                                          "\"Stand-in B\"]}\nrules:\n  - DOMAIN," +
                                              (host.isEmpty() ? QByteArray("127.0.0.1") : host) +
                                              ",DIRECT\n  - MATCH,Proxy\n";
            QByteArray body;
            QByteArray type = "text/plain; charset=utf-8";
            switch (formatFor(request)) {
            case SubscriptionFormat::yaml:
                body = yaml;
                type = "text/yaml; charset=utf-8";
                break;
            case SubscriptionFormat::encrypted:
                // The script's encryption: base64(XOR(base64(profile), key)).
                body = xorWith(yaml.toBase64(), subscription.key.toUtf8()).toBase64();
                break;
            case SubscriptionFormat::shareLinks: {
                // These links name the same two servers, ports, cipher and password as the
                // built-in profile, so keep both in step. The cipher and password are base64
                // inside each link, and the finished list is encoded once more as a whole.
                const QByteArray method = QByteArray("aes-128-gcm:demo").toBase64();
                body = ("ss://" + method + "@127.0.0.1:8388#Stand-in%20A\nss://" + method +
                        "@127.0.0.1:8389#Stand-in%20B\n")
                           .toBase64();
                break;
            }
            }
            // Comes after the switch so that it applies to each format; the content type chosen
            // there is overwritten, as the body is now JSON.
            if (subscription.wrapInData) {
                body = dump({{"data", body.toStdString()}});
                type = "application/json";
            }
            // An account without an expiry date sends "expire=" with nothing after it. The amounts
            // in this header are bytes: the demo user starts with upload=2147483648,
            // download=5368709120 and total=107374182400.
            const QByteArray expire =
                u["expired_at"].is_null() ? QByteArray() : QByteArray::number(u["expired_at"].get<qint64>());
            return {200,
                    body,
                    type,
                    {{"subscription-userinfo", "upload=" + QByteArray::number(u["u"].get<qint64>()) +
                                                   "; download=" + QByteArray::number(u["d"].get<qint64>()) +
                                                   "; total=" + QByteArray::number(u["transfer_enable"].get<qint64>()) +
                                                   "; expire=" + expire},
                     {"profile-update-interval", "24"},
                     {"content-disposition", "attachment;filename*=UTF-8''VeskPanel"}}};
        }
    }
    return {403, dump({{"message", "token is error"}})};
}

// Tries the routes from top to bottom and returns at the first match. The position of the sign-in
// check matters: a route placed above it is public, and without a session an unknown path gets the
// sign-in error instead of 404. The path is compared exactly, so it must arrive without the API
// prefix and the query.
PanelResponse PanelModel::handle(const HttpRequest &request, const QString &path)
{
    const QByteArray method = request.method;
    const PanelJson body = bodyJson(request);
    // Set afresh for each request and read by localized, so it has to stand before the first route
    // that can fail. "en-US" and "EN" select English; another value or no header selects Chinese.
    english =
        QString::fromUtf8(request.header("content-language")).startsWith(QLatin1String("en"), Qt::CaseInsensitive);
    const auto is = [&](const char *m, const char *p) { return method == m && path == QLatin1String(p); };
    // Runs before the routes, so an order completed by an earlier request, or between requests,
    // already shows in the plan and balance given now. An order completed by this request takes
    // effect at the next one.
    applyCompletedOrders();

    if (is("GET", "/client/subscribe")) {
        return subscribe(request);
    }
    if (is("GET", "/guest/comm/config")) {
        PanelJson config = {{"tos_url", "https://panel.example.com/tos"},
                            {"is_email_verify", 1},
                            {"is_invite_force", 0},
                            {"email_whitelist_suffix", 0},
                            {"is_recaptcha", 0},
                            {"recaptcha_site_key", nullptr},
                            {"app_description", "Stand-in panel"},
                            {"app_url", "https://panel.example.com"},
                            {"logo", nullptr}};
        if (panelMode == PanelMode::vuzuzi) {
            config["is_captcha"] = 0;
            config["captcha_type"] = "recaptcha";
        }
        return ok(config);
    }
    if (is("POST", "/passport/auth/login")) {
        const QString email = field(body, "email");
        const QString password = field(body, "password");
        // A malformed attempt is refused here and does not count as a failed sign-in. A password
        // of seven characters gets this 422 in the same shape in both families, without the usual
        // envelope.
        if (email.isEmpty() || password.size() < 8) {
            return {422, dump({{"message", "The given data was invalid."},
                               {"errors", {{"password", PanelJson::array({"密码长度不能小于8位"})}}}})};
        }
        // One counter serves all addresses. It is tested before the password, so after five
        // failures a correct password is refused too.
        if (loginFailures >= 5) {
            return fail(QStringLiteral("密码错误次数过多，请稍后再试"), 500, 429);
        }
        for (size_t i = 0; i < users.size(); ++i) {
            if (users[i]["email"] == text(email)) {
                if (users[i]["password"] != text(password)) {
                    // Leaves the loop for the shared ending below, so a wrong password and an
                    // unknown address both count as failures and get the same message.
                    break;
                }
                loginFailures = 0;
                return ok(login(static_cast<int>(i)));
            }
        }
        ++loginFailures;
        return fail(QStringLiteral("邮箱或密码错误"));
    }
    if (is("POST", "/passport/comm/sendEmailVerify")) {
        const QString email = field(body, "email");
        const auto sent = emailCodes.find(text(email));
        // One code a minute per address: a request 59 seconds after the last is refused, one after
        // 60 seconds goes through and restarts the wait.
        if (sent != emailCodes.end() && now() - (*sent)["at"].get<qint64>() < 60) {
            return fail(QStringLiteral("验证码已发送，请过一会再请求"));
        }
        // The code is always 123456, so a test can register or set a new password without reading
        // mail.
        emailCodes[text(email)] = {{"code", "123456"}, {"at", now()}};
        return ok(true);
    }
    if (is("POST", "/passport/auth/register")) {
        const QString email = field(body, "email");
        for (const auto &u : users) {
            if (u["email"] == text(email)) {
                return fail(QStringLiteral("邮箱已在系统中存在"));
            }
        }
        const auto code = emailCodes.find(text(email));
        if (code == emailCodes.end() || (*code)["code"] != text(field(body, "email_code"))) {
            return fail(QStringLiteral("邮箱验证码有误"));
        }
        // Starts from a copy of the first user, so the new account has every field the routes read
        // without checking. The id, address, password and token are replaced; the rest, such as
        // the plan and the balances, comes along.
        PanelJson user = users[0];
        user["id"] = ++nextId;
        user["email"] = text(email);
        user["password"] = text(field(body, "password"));
        user["token"] = text(QUuid::createUuid().toString(QUuid::Id128));
        users.push_back(user);
        // The user has to be in the list before this call, because login works on its index, which
        // is now the last one.
        return ok(login(static_cast<int>(users.size() - 1)));
    }
    if (is("POST", "/passport/auth/forget")) {
        for (auto &u : users) {
            // The account is looked up before the code, so an address without an account gets its
            // own message whatever code was sent.
            if (u["email"] == text(field(body, "email"))) {
                const auto code = emailCodes.find(u["email"].get<std::string>());
                if (code == emailCodes.end() || (*code)["code"] != text(field(body, "email_code"))) {
                    return fail(QStringLiteral("邮箱验证码有误"));
                }
                u["password"] = text(field(body, "password"));
                return ok(true);
            }
        }
        return fail(QStringLiteral("该邮箱不存在系统中"));
    }
    if (is("POST", "/passport/auth/loginWithMailLink")) {
        for (const auto &u : users) {
            if (u["email"] == text(field(body, "email"))) {
                // The "verify" value in this link is the one token2Login accepts below; change
                // them together. An unknown address gets a plain true instead of a link.
                return ok("https://panel.example.com/#/login?verify=mail-link-verify&redirect=dashboard");
            }
        }
        return ok(true);
    }
    if (is("GET", "/passport/auth/token2Login")) {
        if (request.queryValue(QStringLiteral("verify")) == QLatin1String("mail-link-verify")) {
            return ok(login(0));
        }
        return fail(QStringLiteral("Token error"));
    }

    // Everything below needs a signed-in user.
    const int user = authorizedUser(request);
    if (user < 0) {
        return unauthenticated();
    }
    // A reference into the users list, used by the routes below. None of them may add or remove
    // users, since that can move the elements and leave this reference dangling; register, which
    // does add one, stands above.
    PanelJson &me = users[static_cast<size_t>(user)];
    if (is("GET", "/user/info")) {
        return ok(userInfo(user));
    }
    if (is("POST", "/user/update")) {
        // Copies just these two settings and ignores anything else in the body, so the route
        // cannot change other fields of the user.
        for (const char *key : {"remind_expire", "remind_traffic"}) {
            if (body.is_object() && body.contains(key)) {
                me[key] = body[key];
            }
        }
        return ok(true);
    }
    if (is("POST", "/user/changePassword")) {
        // The old password is checked before the length of the new one, so a request with both
        // faults reports the old password.
        if (me["password"] != text(field(body, "old_password"))) {
            return fail(QStringLiteral("旧密码有误"));
        }
        const QString next = field(body, "new_password");
        if (next.size() < 8) {
            return fail(QStringLiteral("密码长度不能小于8位"));
        }
        me["password"] = text(next);
        return ok(true);
    }
    if (is("GET", "/user/comm/config")) {
        return ok({{"is_telegram", 1},
                   {"telegram_discuss_link", "https://t.me/stand_in_group"},
                   {"withdraw_methods", PanelJson::array({"支付宝", "USDT"})},
                   {"withdraw_close", 0},
                   {"currency", "CNY"},
                   {"currency_symbol", "¥"}});
    }
    if (panelMode != PanelMode::vuzuzi && is("POST", "/user/redeemgiftcard")) {
        // The V2Board form names the code "giftcard"; the cards are the same as VUzuzi's.
        const PanelJson redeem = {{"code", text(field(body, "giftcard"))}};
        return giftCard(QStringLiteral("redeem"), request, redeem, me);
    }
    if (is("GET", "/user/resetSecurity")) {
        // From here on subscribeWith no longer finds the old token, so links given out before stop
        // working. Sessions are kept, and the caller stays signed in.
        me["token"] = text(QUuid::createUuid().toString(QUuid::Id128));
        return ok("http://127.0.0.1/api/v1/client/subscribe?token=" + me["token"].get<std::string>());
    }
    if (is("GET", "/user/getSubscribe")) {
        PanelJson data = {{"plan_id", me["plan_id"]},
                          {"token", me["token"]},
                          {"expired_at", me["expired_at"]},
                          {"u", me["u"]},
                          {"d", me["d"]},
                          {"transfer_enable", me["transfer_enable"]},
                          {"email", me["email"]},
                          {"uuid", me["uuid"]},
                          {"plan", planJson(planOf(me))},
                          {"subscribe_url", "/api/v1/client/subscribe?token=" + me["token"].get<std::string>()},
                          {"reset_day", 12}};
        const QByteArray host = request.header("host");
        if (!host.isEmpty()) {
            data["subscribe_url"] = "http://" + host.toStdString() + data["subscribe_url"].get<std::string>();
        }
        // The reset time counts from the start of the process and not from this request, so
        // repeated answers carry the same value. It lies 12 days ahead, in line with "reset_day".
        if (panelMode == PanelMode::vuzuzi) {
            data["device_limit"] = 3;
            data["speed_limit"] = nullptr;
            data["next_reset_at"] = startedAt + 12 * 86400;
        }
        return ok(data);
    }
    if (is("GET", "/user/getActiveSession")) {
        // V2Board: sessions by id; VUzuzi: its personal access tokens, the device in the token's name.
        PanelJson list = panelMode == PanelMode::vuzuzi ? PanelJson::array() : PanelJson::object();
        for (const auto &[key, session] : sessions.items()) {
            if (session["user"] != user) {
                continue;
            }
            if (panelMode == PanelMode::vuzuzi) {
                list.push_back(
                    {{"id", session["tid"]},
                     {"name", "veskdev1|" + session["ip"].get<std::string>() + "|" + session["ua"].get<std::string>()},
                     {"created_at", session["login_at"]},
                     {"last_used_at", session["login_at"]}});
            } else {
                list[session["guid"].get<std::string>()] = {{"ip", session["ip"]},
                                                            {"login_at", session["login_at"]},
                                                            {"ua", session["ua"]},
                                                            {"auth_data", key}};
            }
        }
        return ok(list);
    }
    if (is("POST", "/user/removeActiveSession")) {
        const QString id = field(body, "session_id");
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            // Either name is accepted, the "guid" or the decimal "tid", as the two families list
            // different ones.
            if ((*it)["guid"] == text(id) || QString::number((*it)["tid"].get<int>()) == id) {
                // The erased iterator is not used again; the method returns at once. When nothing
                // matches, the answer is still a 200, with false as its data.
                sessions.erase(it);
                return ok(true);
            }
        }
        return ok(false);
    }
    if (is("POST", "/user/getQuickLoginUrl")) {
        return ok("https://panel.example.com/#/login?verify=quick-login&redirect=dashboard");
    }
    if (is("POST", "/user/transfer")) {
        // Amounts are in hundredths, and text that is not a number converts to 0 and is refused.
        // Moving 5000 from the demo user's 30000 leaves 25000 of commission and raises the balance
        // from 1250 to 6250.
        const qint64 amount = field(body, "transfer_amount").toLongLong();
        if (amount < 1 || amount > me["commission_balance"].get<qint64>()) {
            return fail(QStringLiteral("推广佣金余额不足"));
        }
        me["commission_balance"] = me["commission_balance"].get<qint64>() - amount;
        me["balance"] = me["balance"].get<qint64>() + amount;
        return ok(true);
    }
    if (is("GET", "/user/checkin")) {
        return ok(
            {{"enabled", true}, {"checked_today", checkedInToday}, {"streak", checkinStreak}, {"reason", nullptr}});
    }
    if (is("POST", "/user/checkin")) {
        // The flag and the streak belong to the panel as a whole and not to one user. A second
        // check-in is refused while the flag is set, so the streak does not grow twice.
        if (checkedInToday) {
            return fail(QStringLiteral("今日已签到"));
        }
        checkedInToday = true;
        ++checkinStreak;
        return ok({{"success", true}, {"message", "签到成功"}, {"streak", checkinStreak}, {"traffic", "1 GB"}});
    }
    if (is("GET", "/user/plan/fetch")) {
        // Without an id the answer is the whole list; with one it is a single object. Text that is
        // not a number converts to 0, which matches none of the plans.
        const QString id = request.queryValue(QStringLiteral("id"));
        if (id.isEmpty()) {
            return ok(plans);
        }
        for (const auto &p : plans) {
            if (p["id"] == id.toInt()) {
                return ok(p);
            }
        }
        return fail(QStringLiteral("该订阅不存在"));
    }
    if (is("GET", "/user/notice/fetch")) {
        // Pages hold five notices and are counted from 1, so page 2 starts at index 5. A missing
        // or unreadable page number becomes 1, and a page past the end is an empty list. "total"
        // counts all the notices, not those on the page.
        const int current = std::max(1, request.queryValue(QStringLiteral("current")).toInt());
        PanelJson page = PanelJson::array();
        for (size_t i = static_cast<size_t>(current - 1) * 5; i < notices.size() && page.size() < 5; ++i) {
            page.push_back(notices[i]);
        }
        return ok(page, {{"total", notices.size()}});
    }
    if (is("GET", "/user/order/getPaymentMethod")) {
        // The ids are the ones checkout acts on: 1 answers with a QR code, 2 completes the order
        // at once and 3 answers with a payment page. The percentage fee appears as text, as null
        // and as a number, so the client has to read all three forms.
        return ok(PanelJson::array({{{"id", 1},
                                     {"name", "支付宝"},
                                     {"payment", "AlipayF2F"},
                                     {"icon", nullptr},
                                     {"handling_fee_fixed", nullptr},
                                     {"handling_fee_percent", "0.60"}},
                                    {{"id", 2},
                                     {"name", "Credit"},
                                     {"payment", "StripeCredit"},
                                     {"icon", nullptr},
                                     {"handling_fee_fixed", 30},
                                     {"handling_fee_percent", nullptr}},
                                    {{"id", 3},
                                     {"name", "Card"},
                                     {"payment", "EPay"},
                                     {"icon", "https://cdn.example.com/card.png"},
                                     {"handling_fee_fixed", 0},
                                     {"handling_fee_percent", 2.5}}}));
    }
    if (is("POST", "/user/order/save")) {
        // A top-up has no plan or price to look up, so it leaves before those steps.
        if (field(body, "period") == QLatin1String("deposit")) {
            return depositOrder(body);
        }
        const int planId = field(body, "plan_id").toInt();
        const std::string period = text(field(body, "period"));
        // An order's status is 0 while it waits for payment, 1 while it is being activated, 2 once
        // cancelled and 3 once completed. One waiting order blocks the next, a waiting deposit
        // included.
        for (const auto &o : orders) {
            if (o["status"] == 0) {
                return fail(QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
            }
        }
        for (const auto &p : plans) {
            if (p["id"] == planId) {
                // The period doubles as the name of the plan's price field, for example
                // "month_price". A null price refuses the order, while a price of 0 is accepted.
                if (!p.contains(period) || p[period].is_null()) {
                    return fail(QStringLiteral("该订阅周期无法进行购买，请选择其他周期"));
                }
                qint64 total = p[period].get<qint64>();
                qint64 discount = 0;
                // The percent coupon uses whole-number division: a tenth of 1500 is 150, a tenth
                // of 1999 is 199. The fixed coupon is capped at the price, so the total cannot
                // fall below 0. Any other non-empty code refuses the order before anything has
                // been changed.
                if (field(body, "coupon_code") == QLatin1String("SAVE10")) {
                    discount = total / 10;
                } else if (const auto fixed = fixedAmountCoupon(field(body, "coupon_code"))) {
                    discount = std::min<qint64>(total, (*fixed)["value"].get<qint64>());
                } else if (!field(body, "coupon_code").isEmpty()) {
                    return fail(QStringLiteral("优惠券无效"));
                }
                total -= discount;
                // What the balance covers is taken from it now and recorded on the order; a cancellation gives it
                // back.
                qint64 fromBalance = 0;
                // Example with this switched on: a Basic month at 1500 with SAVE10 costs 1350. The
                // demo balance of 1250 covers most of it, so the balance falls to 0, 1250 is
                // recorded on the order and 100 is left to pay.
                if (payment.spendBalance && total > 0 && me["balance"].get<qint64>() > 0) {
                    fromBalance = std::min(total, me["balance"].get<qint64>());
                    me["balance"] = me["balance"].get<qint64>() - fromBalance;
                    total -= fromBalance;
                }
                const std::string tradeNo = "2026" + std::to_string(100000 + ++nextId);
                // Placed at the front, so the list reads newest first. Amounts that did not apply
                // are stored as null and not as 0; cancel relies on a whole number there meaning
                // that balance was spent.
                orders.insert(orders.begin(),
                              PanelJson{{"invite_user_id", nullptr},
                                        {"plan_id", planId},
                                        {"coupon_id", nullptr},
                                        {"payment_id", nullptr},
                                        {"type", 1},
                                        {"period", period},
                                        {"trade_no", tradeNo},
                                        {"callback_no", nullptr},
                                        {"total_amount", total},
                                        {"handling_amount", nullptr},
                                        {"discount_amount", discount ? PanelJson(discount) : PanelJson()},
                                        {"surplus_amount", nullptr},
                                        {"refund_amount", nullptr},
                                        {"balance_amount", fromBalance ? PanelJson(fromBalance) : PanelJson()},
                                        {"status", 0},
                                        {"commission_status", 0},
                                        {"commission_balance", 0},
                                        {"paid_at", nullptr},
                                        {"created_at", now()},
                                        {"updated_at", now()},
                                        {"plan", p}});
                return ok(tradeNo);
            }
        }
        return fail(QStringLiteral("该订阅不存在"));
    }
    if (is("GET", "/user/order/fetch")) {
        PanelJson list = PanelJson::array();
        for (const auto &o : orders) {
            // Goes through wireOrder, so the model's own bookkeeping marks are not sent. Listing
            // does not move a payment forward, unlike the two reading routes below.
            list.push_back(wireOrder(o));
        }
        return ok(list);
    }
    // Returns a pointer into the orders list, or null when no trade number matches. It stays good
    // just until the list grows or shrinks, so use it before adding an order.
    const auto findOrder = [this](const QString &tradeNo) -> PanelJson * {
        for (auto &o : orders) {
            if (o["trade_no"] == text(tradeNo)) {
                return &o;
            }
        }
        return nullptr;
    };
    if (is("GET", "/user/order/detail") || is("GET", "/user/order/check")) {
        PanelJson *order = findOrder(request.queryValue(QStringLiteral("trade_no")));
        if (!order) {
            return fail(QStringLiteral("订单不存在或已支付"));
        }
        // Both routes count as one reading and may change the status before it is reported. How
        // often a client polls therefore decides how fast an order completes.
        advanceOnReading(*order);
        if (path.endsWith(QLatin1String("check"))) {
            return ok((*order)["status"]);
        }
        PanelJson detail = wireOrder(*order);
        // The id of the plan named "Free trial" in the constructor.
        detail["try_out_plan_id"] = 3;
        return ok(detail);
    }
    if (is("POST", "/user/order/cancel")) {
        PanelJson *order = findOrder(field(body, "trade_no"));
        if (!order) {
            return fail(QStringLiteral("订单不存在"));
        }
        if ((*order)["status"] != 0) {
            return fail(QStringLiteral("只可以取消待支付订单"));
        }
        (*order)["status"] = 2;
        // The balance the order had spent goes back to its user.
        if (const auto spent = (*order).value("balance_amount", PanelJson()); spent.is_number_integer()) {
            // Gives back exactly what the order took: one that recorded 1250 returns 1250. The
            // amount is then set to null, so it is recorded as spent no longer.
            me["balance"] = me["balance"].get<qint64>() + spent.get<qint64>();
            (*order)["balance_amount"] = nullptr;
        }
        return ok(true);
    }
    if (is("POST", "/user/order/checkout")) {
        PanelJson *order = findOrder(field(body, "trade_no"));
        if (!order || (*order)["status"] != 0) {
            return fail(QStringLiteral("订单不存在或已支付"));
        }
        const int methodId = field(body, "method").toInt();
        PanelJson reply;
        // Tested before the payment method, so an order with nothing left to pay completes
        // whichever method is named.
        if ((*order)["total_amount"].get<qint64>() == 0) {
            // Nothing left to pay (the balance or a coupon covered it): paid at once, then activated.
            if (payment.activatingReadings) {
                // The setting counts as present even when it holds 0. The order then gets status 1
                // here and reaches 3 at its first reading; without the setting it gets 3 straight
                // away.
                startActivating(*order);
            } else {
                (*order)["status"] = 3;
            }
            reply = {{"type", -1}, {"data", true}};
        } else if (methodId == 1) {
            (*order)["payment_id"] = 1;
            (*order)["paying"] = true;
            // The order keeps status 0 after this answer. The "paying" mark lets advanceOnReading
            // treat it as paid at the next reading.
            reply = {{"type", 0},
                     {"data", "https://qr.alipay.com/stand-in-" + (*order)["trade_no"].get<std::string>()}};
        } else if (methodId == 3) {
            (*order)["payment_id"] = 3;
            (*order)["paying"] = payment.pagePaysItself;
            // With the page set not to pay by itself, the mark is false and the order stays at 0
            // however often it is read, so it can still be cancelled or checked out again.
            reply = {{"type", 1},
                     {"data", "https://pay.example.com/checkout/" + (*order)["trade_no"].get<std::string>()}};
        } else if (methodId == 2) {
            (*order)["status"] = 3;
            // This method skips the activation steps altogether: the order is complete when the
            // answer leaves, and its plan is applied at the start of the next request.
            reply = {{"type", 2}, {"data", true}};
        } else {
            return fail(QStringLiteral("支付方式不可用"));
        }
        // Checkout answers at top level in both families.
        return {200, dump(reply)};
    }
    if (is("POST", "/user/coupon/check")) {
        // The two coupons show both kinds the client has to tell apart: type 1 takes a fixed
        // amount off, in hundredths, and type 2 a percentage. The validity dates are worked out
        // from the current time, so neither coupon runs out.
        if (const auto fixed = fixedAmountCoupon(field(body, "code"))) {
            return ok(*fixed);
        }
        if (field(body, "code") != QLatin1String("SAVE10")) {
            return fail(QStringLiteral("优惠券无效"));
        }
        return ok({{"id", 7},
                   {"code", "SAVE10"},
                   {"name", "10% off"},
                   {"type", 2},
                   {"value", 10},
                   {"limit_use", nullptr},
                   {"limit_plan_ids", nullptr},
                   {"limit_period", nullptr},
                   {"started_at", now() - 86400},
                   {"ended_at", now() + 86400}});
    }
    // Like findOrder, a pointer into the list that is good until a ticket is added, or null for an
    // unknown id.
    const auto findTicket = [this](int id) -> PanelJson * {
        for (auto &t : tickets) {
            if (t["id"] == id) {
                return &t;
            }
        }
        return nullptr;
    };
    if (is("GET", "/user/ticket/fetch")) {
        const QString id = request.queryValue(QStringLiteral("id"));
        if (id.isEmpty()) {
            PanelJson list = PanelJson::array();
            // Taken by value on purpose: the messages are erased from the copy, and the stored
            // ticket keeps them for the request that names its id.
            for (auto t : tickets) {
                t.erase("message");
                list.push_back(t);
            }
            return ok(list);
        }
        PanelJson *ticket = findTicket(id.toInt());
        if (!ticket) {
            return fail(QStringLiteral("工单不存在"));
        }
        return ok(*ticket);
    }
    if (is("POST", "/user/ticket/save") || is("POST", "/user/ticket/withdraw")) {
        const bool withdraw = path.endsWith(QLatin1String("withdraw"));
        for (const auto &t : tickets) {
            // An open ticket blocks a new one, but not a withdrawal request, which may be filed
            // beside it.
            if (t["status"] == 0 && !withdraw) {
                return fail(QStringLiteral("存在未关闭的工单"));
            }
        }
        // 10000 hundredths are the 100 named in the message. The demo user's 30000 passes. Filing
        // the request does not take the amount off the commission balance.
        if (withdraw && me["commission_balance"].get<qint64>() < 10000) {
            return fail(QStringLiteral("当前系统要求的提现门槛佣金需为100"));
        }
        // Taken before the ticket is built, because its first message refers to it. The message
        // then draws the next number, so ticket 12 holds message 13.
        const int id = ++nextId;
        const QString message = withdraw ? QStringLiteral("提现方式：") + field(body, "withdraw_method") +
                                               QStringLiteral("\r\n提现账号：") + field(body, "withdraw_account")
                                         : field(body, "message");
        tickets.push_back(
            {{"id", id},
             {"user_id", user},
             {"subject", withdraw ? std::string("[提现申请]本工单由系统发出") : text(field(body, "subject"))},
             {"level", withdraw ? 2 : field(body, "level").toInt()},
             {"status", 0},
             {"reply_status", 0},
             {"created_at", now()},
             {"updated_at", now()},
             {"message", PanelJson::array({{{"id", ++nextId},
                                            {"ticket_id", id},
                                            {"message", text(message)},
                                            {"created_at", now()},
                                            {"updated_at", now()},
                                            {"is_me", true}}})}});
        return ok(true);
    }
    if (is("POST", "/user/ticket/reply") || is("POST", "/user/ticket/close")) {
        PanelJson *ticket = findTicket(field(body, "id").toInt());
        if (!ticket) {
            return fail(QStringLiteral("工单不存在"));
        }
        // Handled before the test for a closed ticket, so closing a ticket twice succeeds both
        // times.
        if (path.endsWith(QLatin1String("close"))) {
            (*ticket)["status"] = 1;
            (*ticket)["updated_at"] = now();
            return ok(true);
        }
        if ((*ticket)["status"] != 0) {
            return fail(QStringLiteral("工单已关闭"));
        }
        // A user may not write twice in a row: while the last message is theirs, a reply is
        // refused, and that holds for the opening message too. staffReply adds one with "is_me"
        // false, which opens the way again. The list has to hold at least one message, which the
        // save route sees to.
        if ((*ticket)["message"].back()["is_me"] == true) {
            return fail(QStringLiteral("请等待技术支持回复"));
        }
        (*ticket)["message"].push_back({{"id", ++nextId},
                                        {"ticket_id", (*ticket)["id"]},
                                        {"message", text(field(body, "message"))},
                                        {"created_at", now()},
                                        {"updated_at", now()},
                                        {"is_me", true}});
        // The user's word is the last again: the ticket waits for support.
        (*ticket)["reply_status"] = 0;
        (*ticket)["updated_at"] = now();
        return ok(true);
    }
    if (is("GET", "/user/invite/save")) {
        // The limit counts the code the panel starts with, so four more can be created from a
        // fresh start.
        if (inviteCodes.size() >= 5) {
            return fail(QStringLiteral("已达到创建数量上限"));
        }
        // The first eight hexadecimal digits of the MD5 of the counter, in capitals. The same
        // counter value gives the same code again, and the entry below uses that value as its id,
        // so the counter must not be raised between the two.
        const QByteArray code =
            QCryptographicHash::hash(QByteArray::number(++nextId), QCryptographicHash::Md5).toHex().left(8).toUpper();
        // Newest last in the list, as the panel's table order gives them.
        inviteCodes.push_back({{"id", nextId},
                               {"user_id", user},
                               {"code", code.toStdString()},
                               {"status", 0},
                               {"pv", 0},
                               {"created_at", now()},
                               {"updated_at", now()}});
        return ok(true);
    }
    if (is("GET", "/user/stat/getTrafficLog")) {
        // The panel's daily records of this month, newest first, as its stat table stores them: bytes, the day's
        // start in Unix seconds and the node's rate.
        const qint64 today = QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch();
        PanelJson records = PanelJson::array();
        // Pairs of upload and download in bytes: 50 MiB and 1 GiB today, 1536 bytes and 200 MiB
        // the day before, nothing on the third day. They cover small, large and zero amounts, and
        // the matching rates include a fraction.
        const std::array<std::array<qint64, 2>, 3> bytes = {{{52428800, 1073741824}, {1536, 209715200}, {0, 0}}};
        const std::array<double, 3> rates = {1, 1.5, 2};
        for (size_t day = 0; day < bytes.size(); ++day) {
            records.push_back({{"u", bytes[day][0]},
                               {"d", bytes[day][1]},
                               {"record_at", today - qint64(day) * 86400},
                               {"user_id", me["id"]},
                               {"server_rate", rates[day]}});
        }
        return ok(records);
    }
    if (is("GET", "/user/invite/fetch")) {
        // The client reads "stat" by position, so the order must stay. The last number is the
        // user's current commission balance and follows transfers; the others are fixed.
        return ok({{"codes", inviteCodes}, {"stat", PanelJson::array({2, 4500, 1200, 10, me["commission_balance"]})}});
    }
    if (is("GET", "/user/invite/details")) {
        return commissionPage(request);
    }
    if (is("GET", "/user/knowledge/fetch")) {
        return knowledge(request, me);
    }
    if (panelMode == PanelMode::vuzuzi && method == "POST" && path.startsWith(QLatin1String("/user/gift-card/"))) {
        // The prefix "/user/gift-card/" is 16 characters long, so "/user/gift-card/redeem" passes
        // on "redeem". GET and POST lead to the same method, which goes by the action and not by
        // the HTTP method.
        return giftCard(path.mid(16), request, body, me);
    }
    if (panelMode == PanelMode::vuzuzi && method == "GET" && path.startsWith(QLatin1String("/user/gift-card/"))) {
        return giftCard(path.mid(16), request, body, me);
    }
    return {404, dump({{"message", "Not Found"}})};
}

namespace {

// A document nested far deeper than any article, with a script at the bottom: the client must show its text
// without stalling.
std::string deeplyNestedBody()
{
    // Builds 20,000 levels, about 220,000 characters. A reader that goes one call deeper per
    // element would be at risk of running out of stack here.
    std::string body;
    for (int i = 0; i < 20000; ++i) {
        body += "<div>";
    }
    body += "Deep text<script>alert(1)</script>";
    for (int i = 0; i < 20000; ++i) {
        body += "</div>";
    }
    return body;
}

// The knowledge base: guides in HTML and in the client's Markdown dialect, and hostile articles that carry
// scripts, event handlers, javascript: links, unsafe styles and huge or deeply nested markup.
const PanelJson &knowledgeArticles()
{
    // Built once, on first use, and shared from then on as a const list. The placeholders in
    // double braces stay in the stored text; knowledge fills them in a copy, because their values
    // depend on the user.
    static const PanelJson articles = [] {
        PanelJson list = PanelJson::array(
            {{{"id", 1},
              {"language", "zh-CN"},
              {"category", "使用教程"},
              {"title", "Windows 客户端"},
              {"body", "<p>{{siteName}} 订阅：{{subscribeUrl}}</p><!--access start--><p>节点说明</p><!--access end-->"},
              {"updated_at", 1700000000}},
             {{"id", 2},
              {"language", "en-US"},
              {"category", "Guides"},
              {"title", "Windows client"},
              {"body", "<p>{{siteName}}: {{urlEncodeSubscribeUrl}} {{safeBase64SubscribeUrl}}</p>"},
              {"updated_at", 1700000000}}});
        const std::string markdownEn =
            "# Getting started\n\nInstall the client, sign in and press **Connect**.\n\n"
            ":::tip Good to know\nThe first connection picks the fastest node.\n:::\n\n"
            "## Steps\n- Download the installer\n- Run it\n- Sign in with *your* account\n\n"
            "| Platform | Version |\n|---|---|\n| Windows | 10+ |\n| Linux | x64 |\n\n"
            "```\nsubscribe --url \"https://example.com/sub\"\n```\n\n"
            "> Keep your subscription link private.\n\n"
            "See [the help centre](https://example.com/help) or write to [support](mailto:help@example.com).\n\n"
            "![logo](https://example.com/logo.png)";
        const std::string markdownZh = "# 快速开始\n\n安装客户端，登录后点击 **连接**。\n\n"
                                       ":::warning 注意\n请勿分享订阅链接。\n:::\n\n"
                                       "## 步骤\n- 下载安装包\n- 运行安装\n- 使用*你的*账号登录\n\n"
                                       "| 平台 | 版本 |\n|---|---|\n| Windows | 10+ |\n| Linux | x64 |\n\n"
                                       "```\nsubscribe --url \"https://example.com/sub\"\n```\n\n"
                                       "> 订阅链接请妥善保管。\n\n更多帮助见 [帮助中心](https://example.com/help)。";
        // The second link writes a tab as a character reference inside the scheme. A plain search
        // for "javascript:" misses it, while browsers drop the tab when they read the address.
        const std::string hostile =
            "<p onclick=\"alert(1)\" id=\"x\" class=\"lead\">Hostile article<script>alert(1)</script></p>"
            "<p><a href=\"javascript:alert(1)\">javascript link</a> <a href=\"java&#x09;script:alert(1)\">"
            "hidden scheme</a> <a href=\"https://example.com\" target=\"_blank\">safe link</a></p>"
            "<img src=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\" onerror=\"alert(1)\" alt=\"broken image\">"
            "<p style=\"width:expression(alert(1))\">expression style</p>"
            "<iframe src=\"https://evil.example\"></iframe><svg><script>alert(1)</script></svg>"
            "<form action=\"https://evil.example\"><input value=\"steal\"></form>"
            "<!-- comment --><p>End of hostile article</p>";
        std::string huge;
        // Two thousand sections, each with its own event handler and script link, so that size and
        // filtering are put to the test together.
        for (int i = 0; i < 2000; ++i) {
            huge += "## Section " + std::to_string(i) +
                    "\nParagraph with <b onmouseover=\"x\">bold</b> and "
                    "[a link](javascript:alert(" +
                    std::to_string(i) + ")).\n\n";
        }
        // The id is added to the time, so each article has its own: article 3 is dated 1760000003.
        // Sorting by time therefore gives a fixed order.
        const auto add = [&list](int id, const char *language, const char *category, const char *title,
                                 const std::string &body) {
            list.push_back({{"id", id},
                            {"language", language},
                            {"category", category},
                            {"title", title},
                            {"body", body},
                            {"updated_at", 1760000000 + id}});
        };
        add(3, "en-US", "Guides", "Getting started", markdownEn);
        add(4, "zh-CN", "使用教程", "快速开始", markdownZh);
        add(5, "en-US", "FAQ", "Hostile HTML", hostile);
        add(6, "zh-CN", "常见问题", "恶意内容", hostile);
        add(7, "en-US", "FAQ", "Deeply nested document", deeplyNestedBody());
        add(8, "en-US", "FAQ", "Huge document", huge);
        return list;
    }();
    return articles;
}

} // namespace

// Without an id it returns the titles grouped by category, with the bodies left out; with an id it
// returns one article with its placeholders filled in for the signed-in user.
PanelResponse PanelModel::knowledge(const HttpRequest &request, const PanelJson &me)
{
    const PanelJson &articles = knowledgeArticles();
    const QString id = request.queryValue(QStringLiteral("id"));
    if (id.isEmpty()) {
        const std::string language = text(request.queryValue(QStringLiteral("language")));
        const QString keyword = request.queryValue(QStringLiteral("keyword"));
        PanelJson byCategory = PanelJson::object();
        for (const auto &a : articles) {
            // A filter that was not given lets everything pass. The language must match exactly,
            // so "en" does not find "en-US". The keyword is searched in the title alone, and
            // capitals matter.
            if ((!language.empty() && a["language"] != language) ||
                (!keyword.isEmpty() && !QString::fromStdString(a["title"].get<std::string>()).contains(keyword))) {
                continue;
            }
            byCategory[a["category"].get<std::string>()].push_back(
                {{"id", a["id"]}, {"category", a["category"]}, {"title", a["title"]}, {"updated_at", a["updated_at"]}});
        }
        return ok(byCategory);
    }
    for (const auto &a : articles) {
        if (a["id"] != id.toInt()) {
            continue;
        }
        const QString url = QStringLiteral("http://127.0.0.1/api/v1/client/subscribe?token=") +
                            QString::fromStdString(me["token"].get<std::string>());
        QString body = QString::fromStdString(a["body"].get<std::string>());
        // The braces belong to the search text, so the short "{{subscribeUrl}}" does not match
        // inside the longer placeholders. The same link is offered plain, percent-encoded and as
        // URL-safe base64 without padding.
        body.replace(QLatin1String("{{siteName}}"), QLatin1String("VeskPanel"))
            .replace(QLatin1String("{{subscribeUrl}}"), url)
            .replace(QLatin1String("{{urlEncodeSubscribeUrl}}"), QString::fromLatin1(QUrl::toPercentEncoding(url)))
            .replace(QLatin1String("{{safeBase64SubscribeUrl}}"),
                     QString::fromLatin1(
                         url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        // Without a valid plan the access blocks say so instead.
        const bool valid =
            !me["plan_id"].is_null() && me["expired_at"].is_number() && me["expired_at"].get<qint64>() > now();
        if (!valid) {
            // The dot has to match line breaks, as an access block may span several lines. The
            // match is greedy: in an article with two blocks it would run from the first start
            // mark to the last end mark and take the text between them along.
            static const QRegularExpression access(QStringLiteral("<!--access start-->.*<!--access end-->"),
                                                   QRegularExpression::DotMatchesEverythingOption);
            body.replace(access, QStringLiteral("<div class=\"v2board-no-access\">") +
                                     localized(QStringLiteral("你必须购买订阅后才可以查看此内容")) +
                                     QStringLiteral("</div>"));
        }
        // The shared list is const and must keep its placeholders for the next reader, so the
        // filled-in body goes into a copy.
        PanelJson article = a;
        article["body"] = text(body);
        return ok(article);
    }
    // The panel calls a method on nothing here: its generic error.
    return {500, dump({{"message", "Uh-oh, we've had some problems, we're working on it."}})};
}

// Handles the gift-card actions for both families; the V2Board route calls it with "redeem" and a
// body it has rebuilt. "types", "history" and "detail" need no code and are answered first. The
// rest goes through the code check, so an unknown action with a bad code gets the card error and
// not 404.
PanelResponse PanelModel::giftCard(const QString &action, const HttpRequest &request, const PanelJson &body,
                                   PanelJson &me)
{
    static const PanelJson types =
        PanelJson::array({{{"id", 1}, {"name", "余额卡"}, {"type", 1}}, {{"id", 2}, {"name", "时长卡"}, {"type", 2}}});
    // Finds a card by its exact code, or gives null. The cards are static, so the pointer stays
    // good after the call. A value means hundredths for type 1 and days for type 2: 10000 is
    // 100.00 of balance and 30 is thirty days.
    const auto card = [&](const QString &code) -> const PanelJson * {
        static const PanelJson cards =
            PanelJson::array({{{"id", 1}, {"code", "GIFT-100"}, {"type", 1}, {"value", 10000}, {"name", "余额卡"}},
                              {{"id", 2}, {"code", "GIFT-30D"}, {"type", 2}, {"value", 30}, {"name", "时长卡"}}});
        for (const auto &c : cards) {
            if (c["code"] == text(code)) {
                return &c;
            }
        }
        return nullptr;
    };
    if (action == QLatin1String("types")) {
        return ok(types);
    }
    if (action == QLatin1String("history")) {
        return ok(giftRedeemed, {{"total", giftRedeemed.size()}});
    }
    if (action == QLatin1String("detail")) {
        // This is the id of a redemption, drawn from the shared counter below, and not the id of
        // the card itself.
        const int id = request.queryValue(QStringLiteral("id")).toInt();
        for (const auto &r : giftRedeemed) {
            if (r["id"] == id) {
                return ok(r);
            }
        }
        return fail(QStringLiteral("礼品卡无效"));
    }
    const QString code = field(body, "code");
    const PanelJson *found = card(code);
    bool used = false;
    // A code counts as used once anybody on this panel has redeemed it. Unknown and used codes get
    // the same answer, also from "check".
    for (const auto &r : giftRedeemed) {
        used = used || r["code"] == text(code);
    }
    if (!found || used) {
        return fail(QStringLiteral("礼品卡无效"));
    }
    if (action == QLatin1String("check")) {
        return ok(*found);
    }
    if (action != QLatin1String("redeem")) {
        return {404, dump({{"message", "Not Found"}})};
    }
    if ((*found)["type"] == 1) {
        me["balance"] = me["balance"].get<qint64>() + (*found)["value"].get<qint64>();
    } else {
        // The days are added to the later of the current expiry and now. With 5 days left, the
        // 30-day card gives 35; an account that ran out 10 days ago gets 30 from today. A missing
        // expiry date is treated like one that has just passed.
        me["expired_at"] = std::max(me["expired_at"].is_number() ? me["expired_at"].get<qint64>() : now(), now()) +
                           (*found)["value"].get<qint64>() * 86400;
    }
    // The record keeps the card's code, which is what the check for used codes looks at, and gets
    // an id of its own for "detail".
    PanelJson redeemed = *found;
    redeemed["id"] = ++nextId;
    redeemed["redeemed_at"] = now();
    giftRedeemed.push_back(redeemed);
    return ok(redeemed);
}

// Adds a support answer to a ticket and returns false when there is no ticket to answer. This is
// what lets the user write again, as the reply route refuses a second message in a row.
bool PanelModel::staffReply(const PanelJson &fields)
{
    PanelJson *ticket = nullptr;
    const int id = field(fields, "id").toInt();
    for (auto &t : tickets) {
        // With an id, that ticket is taken whether open or closed. Without one, where the id reads
        // as 0, it is the last open ticket in the list, because the loop runs on and later matches
        // replace earlier ones.
        if (id != 0 ? t["id"] == id : t["status"] == 0) {
            ticket = &t;
        }
    }
    if (!ticket) {
        return false;
    }
    const QString message = field(fields, "message");
    (*ticket)["message"].push_back(
        {{"id", ++nextId},
         {"ticket_id", (*ticket)["id"]},
         {"message", text(message.isEmpty() ? QStringLiteral("您好，我们正在处理。") : message)},
         {"created_at", now()},
         {"updated_at", now()},
         {"is_me", false}});
    (*ticket)["reply_status"] = 1;
    (*ticket)["updated_at"] = now();
    return true;
}

// Plays a picture host, whose answers have a format of their own, so neither ok nor fail is used.
// The first fault found is the one reported: the method, the key, a missing picture, then the
// encoding.
PanelResponse PanelModel::uploadImage(const HttpRequest &request)
{
    const auto refuse = [](int status, const char *message) {
        return PanelResponse{status, dump({{"status_code", status},
                                           {"error", {{"message", message}, {"code", 100}}},
                                           {"status_txt", "Bad Request"}})};
    };
    if (request.method != "POST") {
        return refuse(405, "Method not allowed");
    }
    if (request.queryValue(QStringLiteral("key")).isEmpty()) {
        return refuse(400, "Empty API v1 key.");
    }
    // Form-encoded: "+" is a blank there, so a base64 "+" arrives escaped.
    const std::map<QString, QString> form = parseQuery(request.body);
    const auto image = form.find(QStringLiteral("image"));
    if (image == form.end() || image->second.isEmpty()) {
        return refuse(400, "Empty upload source.");
    }
    // Strict decoding: one invalid character refuses the upload, where the default would skip it
    // and store damaged bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(image->second.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return refuse(400, "Invalid base64 string.");
    }
    // Added before the address is built, so the count is the picture's number: the first upload is
    // served as "/i/1.png". uploadedImage subtracts one to get back to the list index.
    images.append(decoded.decoded);
    const QByteArray host = request.header("host");
    const std::string url = "http://" + host.toStdString() + "/i/" + std::to_string(images.size()) + ".png";
    return {200, dump({{"data",
                        {{"id", std::to_string(images.size())},
                         {"url", url},
                         {"display_url", url},
                         {"size", decoded.decoded.size()}}},
                       {"success", true},
                       {"status", 200}})};
}

PanelResponse PanelModel::uploadedImage(const QString &name) const
{
    bool ok = false;
    // "1.png" becomes 1 and selects index 0. With one picture stored, 0, 2 and names that are not
    // numbers give 404. The type sent is PNG whatever bytes were uploaded.
    const int n = QString(name).remove(QStringLiteral(".png")).toInt(&ok);
    if (!ok || n < 1 || n > images.size()) {
        return {404, "{\"message\":\"Not Found\"}"};
    }
    PanelResponse response{200, images[n - 1]};
    response.contentType = "image/png";
    return response;
}

// Falls back to the first plan when the user's plan_id matches none, for instance when it is null,
// so the returned reference always refers to a plan. This needs the plans list never to be empty;
// the constructor fills it.
const PanelJson &PanelModel::planOf(const PanelJson &user) const
{
    for (const auto &p : plans) {
        if (p["id"] == user["plan_id"]) {
            return p;
        }
    }
    return plans[0];
}

// Carries completed orders over to their users. It runs at the start of every request, so the
// "applied" mark is what keeps an order from being credited again and again.
void PanelModel::applyCompletedOrders()
{
    for (auto &order : orders) {
        // Orders scripted through addOrders carry the mark from the start and are passed over
        // here.
        if (order["status"] != 3 || order.value("applied", false)) {
            continue;
        }
        order["applied"] = true;
        const bool deposit = order.value("period", "") == "deposit";
        for (auto &u : users) {
            if (u["id"] != order.value("user_id", PanelJson(1))) {
                continue;
            }
            if (deposit) {
                // A top-up changes just the balance; it has no plan to apply.
                u["balance"] = u["balance"].get<qint64>() + order["total_amount"].get<qint64>();
                continue;
            }
            for (const auto &p : plans) {
                if (p["id"] == order["plan_id"]) {
                    u["plan_id"] = p["id"];
                    // The plan's figure is in GiB and the user's in bytes, so Pro's 500 becomes
                    // 536870912000. The expiry below grows from the later of the old date and now:
                    // renewing early loses no days, and a lapsed account starts from today.
                    u["transfer_enable"] = p["transfer_enable"].get<qint64>() * gib;
                    u["expired_at"] =
                        std::max(u["expired_at"].is_number() ? u["expired_at"].get<qint64>() : 0, now()) + 30 * 86400;
                }
            }
        }
    }
}

// Changes the settings that are named and leaves the others. For "activating_readings" a whole
// number is taken, negative ones as 0, and anything else, such as null, removes the setting.
void PanelModel::setPayment(const PanelJson &fields)
{
    if (fields.contains("spend_balance")) {
        payment.spendBalance = fields["spend_balance"].get<bool>();
    }
    if (fields.contains("page_pays_itself")) {
        payment.pagePaysItself = fields["page_pays_itself"].get<bool>();
    }
    if (fields.contains("activating_readings")) {
        const PanelJson &readings = fields["activating_readings"];
        payment.activatingReadings =
            readings.is_number_integer() ? std::optional<int>(std::max(0, readings.get<int>())) : std::nullopt;
        // Orders already in activation take over the new count, so a test can release one that
        // would otherwise wait long. With the setting removed the count becomes 0, and the order
        // completes at its next reading.
        for (auto &order : orders) {
            if (order["status"] == 1 && order.contains("activating_left")) {
                order["activating_left"] = payment.activatingReadings.value_or(0);
            }
        }
    }
}

// Without a setting the count is 1, so a payment that arrives during a reading is still seen once
// in the activating state before it completes.
void PanelModel::startActivating(PanelJson &order) const
{
    order["status"] = 1;
    order["activating_left"] = payment.activatingReadings.value_or(1);
}

void PanelModel::advanceOnReading(PanelJson &order) const
{
    // A payment under way arrives at the first look after the checkout, as a real one arrives a little later.
    if (order.value("paying", false) && order["status"] == 0) {
        // The mark is removed so that the payment arrives once. The code below then runs in the
        // same call, so this reading already uses up one count.
        order.erase("paying");
        startActivating(order);
    }
    // An order scripted with status 1 but without a count does not move and stays in activation
    // for as long as the test wants.
    if (order["status"] != 1 || !order.contains("activating_left")) {
        return;
    }
    // A count of N shows status 1 for N readings and 3 at the next. With 2, the readings give 1,
    // 1, 3; with the default of 1 they give 1, 3; with 0 the first one gives 3.
    if (const int left = order["activating_left"].get<int>(); left > 0) {
        order["activating_left"] = left - 1;
        return;
    }
    order.erase("activating_left");
    order["status"] = 3;
}

// Takes the order by value, so the marks are erased from a copy and the stored order keeps them. A
// new bookkeeping mark has to be added to this list, or clients will see it.
PanelJson PanelModel::wireOrder(PanelJson order)
{
    for (const char *own : {"paying", "applied", "activating_left"}) {
        order.erase(own);
    }
    return order;
}

// An empty result means that the code is not this coupon, and the callers then go on to the
// percent coupon. Placing an order uses just the value, 500 for 5.00 off, while the coupon check
// sends the whole object.
std::optional<PanelJson> PanelModel::fixedAmountCoupon(const QString &code) const
{
    if (code != QLatin1String("MINUS5")) {
        return std::nullopt;
    }
    return PanelJson{{"id", 8},
                     {"code", "MINUS5"},
                     {"name", "5 off"},
                     {"type", 1},
                     {"value", 500},
                     {"limit_use", nullptr},
                     {"limit_plan_ids", nullptr},
                     {"limit_period", nullptr},
                     {"started_at", now() - 86400},
                     {"ended_at", now() + 86400}};
}

// Places a top-up as an order without a plan. Its total is the amount that applyCompletedOrders
// later adds to the balance, so a paid deposit of 5000 raises 1250 to 6250.
PanelResponse PanelModel::depositOrder(const PanelJson &body)
{
    const qint64 amount = field(body, "deposit_amount").toLongLong();
    // The panel's own limits on a top-up: at least one cent, below 100,000 yuan.
    if (amount < 1 || amount >= 9999999) {
        return fail(QStringLiteral("充值金额不正确"));
    }
    // The same rule as for plan orders: nothing new while an order waits for payment.
    for (const auto &o : orders) {
        if (o["status"] == 0) {
            return fail(QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
        }
    }
    const std::string tradeNo = "2026" + std::to_string(100000 + ++nextId);
    // Uses addOrders for the common fields. That method appends the order and marks it as applied,
    // so the steps below take a copy, clear the mark and move it to the front.
    addOrders(PanelJson::array(
        {{{"trade_no", tradeNo}, {"plan_id", 0}, {"type", 9}, {"period", "deposit"}, {"total_amount", amount}}}));
    // Newest first, as the orders placed through the panel are listed.
    PanelJson placed = orders.back();
    // Unlike a test's order, a top-up placed here credits the balance once it is paid.
    placed["applied"] = false;
    // The appended entry is removed before the copy goes in. The other way round, the end of the
    // list would still hold the original and the deposit would be listed twice.
    orders.erase(orders.end() - 1);
    orders.insert(orders.begin(), placed);
    return ok(tradeNo);
}

PanelResponse PanelModel::commissionPage(const HttpRequest &request) const
{
    const int current = std::max(1, request.queryValue(QStringLiteral("current")).toInt());
    // The page size is held between 1 and 100, and a missing or unreadable one becomes 1. Page 3
    // with a size of 10 starts at index 20 and ends at 29; past the end the page is empty, while
    // "total" still gives the full count.
    const int size = std::clamp(request.queryValue(QStringLiteral("page_size")).toInt(), 1, 100);
    PanelJson page = PanelJson::array();
    for (size_t i = static_cast<size_t>(current - 1) * size; i < commissions.size() && page.size() < size_t(size);
         ++i) {
        page.push_back(commissions[i]);
    }
    return ok(page, {{"total", commissions.size()}});
}

} // namespace vesk::stub
