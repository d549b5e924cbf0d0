/*
 * Gathers the account's e-mail, plan, expiry, balance and remaining traffic into one identity and
 * renders it in the form each support chat takes. buildChatIdentity reads the provider state into
 * plain sources, chatIdentityFrom turns these into texts without touching the state, and the
 * service functions encode the result as script or JSON. An e-mail address is the one requirement:
 * without it there is no identity, and the service functions then give an empty script or no map.
 */
#include "account/features/support/chat_identity.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/subscription/models/traffic_usage.h"
#include "state/derived_state.h"
#include "state/provider_container.h"

#include <algorithm>
#include <cmath>

namespace vesk::account {

namespace {

std::optional<QString> firstNonEmpty(std::initializer_list<std::optional<QString>> texts)
{
    for (const std::optional<QString> &text : texts) {
        if (text && !text->isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

Json textJson(const QString &text)
{
    return Json(text.toStdString());
}

// A JSON-encoded text for a script (not embedded in HTML here; the page escapes "</" where it embeds it).
QString encoded(const QString &text)
{
    return QString::fromUtf8(json::dump(textJson(text)));
}

} // namespace

QList<std::pair<QString, QString>> ChatIdentity::attributes() const
{
    // Absent values are left out rather than sent blank. Only the plan is also tested for
    // emptiness, since chatIdentityFrom copies it from the subscription as it stands, while it
    // builds the other texts itself.
    QList<std::pair<QString, QString>> out;
    if (plan && !plan->isEmpty()) {
        out.append({QStringLiteral("plan"), *plan});
    }
    if (expiry) {
        out.append({QStringLiteral("expiry"), *expiry});
    }
    if (balance) {
        out.append({QStringLiteral("balance"), *balance});
    }
    if (remaining) {
        out.append({QStringLiteral("remaining"), *remaining});
    }
    return out;
}

QString ChatIdentity::description() const
{
    QStringList parts;
    if (plan && !plan->isEmpty()) {
        parts << QStringLiteral("套餐:") + *plan;
    }
    if (expiry) {
        parts << QStringLiteral("到期:") + *expiry;
    }
    if (balance) {
        parts << QStringLiteral("余额:") + *balance;
    }
    if (remaining) {
        parts << QStringLiteral("剩余流量:") + *remaining;
    }
    return parts.join(QStringLiteral(" | "));
}

QString formatYuan(double amount)
{
    // Whole amounts print without decimals. The finite test and the 1e15 limit guard the cast, as
    // converting a NaN or a double beyond qint64's range would be undefined.
    if (std::isfinite(amount) && amount == std::floor(amount) && std::fabs(amount) < 1e15) {
        return QString::number(static_cast<qint64>(amount));
    }
    QString text = QString::number(amount, 'f', 2);
    // The point ends the loop, so zeros of the integer part stay: 12.50 becomes "12.5", and
    // 100.001 goes from "100.00" over "100." to "100".
    while (text.contains(u'.') && text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text;
}

std::optional<ChatIdentity> chatIdentityFrom(const ChatIdentitySources &sources)
{
    // The user record's address wins over the subscription's, and that over the sign-in state's;
    // an empty one is passed over like a missing one.
    const std::optional<QString> email =
        firstNonEmpty({sources.user ? std::optional<QString>(sources.user->email) : std::nullopt,
                       sources.subscription ? std::optional<QString>(sources.subscription->email) : std::nullopt,
                       sources.signInEmail});
    if (!email) {
        return std::nullopt;
    }
    ChatIdentity identity;
    identity.email = *email;
    if (sources.subscription) {
        if (sources.subscription->expiredAt) {
            // The date is taken after the conversion to local time: an expiry at 20:00 UTC on 6
            // March 2025 shows as "2025/3/7" on a machine at UTC+8.
            identity.expiry =
                sources.subscription->expiredAt->toLocalTime().date().toString(QStringLiteral("yyyy/M/d"));
        }
        const TrafficUsage usage = TrafficUsage::resolve(sources.subscription, sources.profileUsage);
        // A total below 1 leaves the remaining traffic out. Otherwise a progress of 0.625 gives (1
        // - 0.625) * 100 = "37.5%", and the clamp keeps a progress above 1 from showing a negative
        // share.
        if (usage.total >= 1) {
            const double left = std::clamp((1.0 - usage.progress()) * 100.0, 0.0, 100.0);
            identity.remaining = usage.formattedRemaining().remove(u' ') + QStringLiteral(" (") +
                                 QString::number(left, 'f', 1) + QStringLiteral("%)");
        }
        identity.plan = sources.subscription->planName;
    }
    if (sources.user) {
        // 1050 cents become 10.5 and the text "¥10.5".
        identity.balance = QStringLiteral("¥") + formatYuan(static_cast<double>(sources.user->balanceInCents) / 100.0);
    }
    return identity;
}

std::optional<ChatIdentity> buildChatIdentity(ProviderContainer &state)
{
    ChatIdentitySources sources;
    sources.user = state.read(userInfoProvider);
    sources.subscription = state.read(subscriptionInfoProvider);
    sources.signInEmail = state.read(boardUserAuthProvider).email.value_or(QString());
    if (const std::optional<models::Profile> profile = state.read(currentProfileProvider)) {
        sources.profileUsage = profile->subscriptionInfo;
    }
    return chatIdentityFrom(sources);
}

QString crispIdentityJs(const std::optional<ChatIdentity> &identity)
{
    if (!identity) {
        return {};
    }
    // The encoded text brings its own quotes, so it goes into the script bare.
    const QString e = encoded(identity->email);
    QString pushes = QStringLiteral("window.$crisp.push([\"set\",\"user:email\",[") + e + QStringLiteral("]]);") +
                     QStringLiteral("window.$crisp.push([\"set\",\"user:nickname\",[") + e + QStringLiteral("]]);");
    const auto attributes = identity->attributes();
    if (!attributes.isEmpty()) {
        QStringList pairs;
        for (const auto &[key, value] : attributes) {
            pairs << u'[' + encoded(key) + u',' + encoded(value) + u']';
        }
        // A plan and a balance give [[["plan","Pro"],["balance","¥10.5"]]]: the list of pairs is
        // itself the only element of the argument array.
        pushes += QStringLiteral("window.$crisp.push([\"set\",\"session:data\",[[") + pairs.join(u',') +
                  QStringLiteral("]]]);");
    }
    // $crisp may not be there yet: try again every 300 ms, 40 more times at most, then give up silently.
    return QStringLiteral("(function(){var tries=0;function apply(){try{if(window.$crisp&&typeof "
                          "window.$crisp.push==='function'){") +
           pushes +
           QStringLiteral("return;}}catch(e){return;}if(tries<40){tries++;setTimeout(apply,300);}}apply();})();");
}

QString chatwootIdentityJs(const std::optional<ChatIdentity> &identity)
{
    if (!identity) {
        return {};
    }
    const QString e = encoded(identity->email);
    QString body = QStringLiteral("window.$chatwoot.setUser(") + e + QStringLiteral(",{email:") + e +
                   QStringLiteral(",name:") + e + QStringLiteral("});");
    const auto attributes = identity->attributes();
    if (!attributes.isEmpty()) {
        Json object = Json::object();
        for (const auto &[key, value] : attributes) {
            object[key.toStdString()] = value.toStdString();
        }
        body += QStringLiteral("window.$chatwoot.setCustomAttributes(") + QString::fromUtf8(json::dump(object)) +
                QStringLiteral(");");
    }
    // No retry here, unlike the Crisp script: it does nothing until window.$chatwoot exists, so it
    // belongs after the service's ready event, where chatwootPageHtml places it.
    return QStringLiteral("try{if(window.$chatwoot){") + body + QStringLiteral("}}catch(e){}");
}

std::optional<Json> buildSalesmartlyLoginInfo(const std::optional<ChatIdentity> &identity)
{
    if (!identity) {
        return std::nullopt;
    }
    Json info = Json::object();
    info["user_id"] = identity->email.toStdString();
    info["user_name"] = identity->email.toStdString();
    info["email"] = identity->email.toStdString();
    const QString description = identity->description();
    if (!description.isEmpty()) {
        info["description"] = description.toStdString();
    }
    return info;
}

QString jsonForScript(const Json &value)
{
    // In JSON a slash occurs only inside strings, where "\/" and "/" mean the same, so the
    // replacement leaves the value unchanged.
    return QString::fromUtf8(json::dump(value)).replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

} // namespace vesk::account
