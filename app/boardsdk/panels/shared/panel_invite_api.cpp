/*
 * Lists and moves commission, and reads or creates invite codes. The commission requests are
 * shared by both panel kinds, while the invite requests have a class for each because their models
 * and reply forms differ. Generating a code takes three requests in a fixed order: list the codes,
 * create one, list again. The new code is then found by comparing the two lists, since the
 * creating request is not read for it.
 */
#include "boardsdk/panels/shared/panel_invite_api.h"

#include "boardsdk/core/api_response.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "runtime/clock.h"
#include "runtime/record_readers.h"

#include <cmath>

namespace vesk::boardsdk {

namespace {

// Accepts two forms: an object with the full information, or a plain array that holds just the
// codes. Null or other data gives a default InviteInfo instead of an error, so callers must expect
// codes to be unset.
v2board::InviteInfo readV2BoardInviteInfo(const Json &reply)
{
    const Json &data = envelopeData(reply);
    if (data.is_object()) {
        Json copy = data;
        // An array under "stat" is converted before the record is read; a stat in another form is
        // passed on as it came. The copy is needed because the reply is const.
        if (copy.contains("stat") && copy["stat"].is_array())
            copy["stat"] = v2board::adaptV2BoardStatList(copy["stat"]);
        return readRecord<v2board::InviteInfo>(copy);
    }
    v2board::InviteInfo info;
    if (data.is_array())
        info.codes = readRecordList<v2board::InviteCode>(data);
    return info;
}

// Unlike the V2Board reader, this one takes nothing but an object. Missing data reaches it as null
// and fails too.
vuzuzi::InviteInfo readVUzuziInviteInfo(const Json &data)
{
    if (!data.is_object())
        throw json::ReadError(QStringLiteral("data"), QStringLiteral("expected object"));
    return readRecord<vuzuzi::InviteInfo>(data);
}

// The generated code among the codes after generation (see generatedCode).
template <typename Code> Code pickGenerated(const QList<Code> &before, const QList<Code> &after)
{
    const Code *code = generatedCode(before, after);
    // An empty list and a comparison without a result both end here, so the pointer is not null
    // when it is dereferenced. The code is returned by value and does not depend on the lists.
    if (after.isEmpty() || !code)
        throw ApiException(QStringLiteral("No invite code found after generation"));
    return *code;
}

} // namespace

Task<QList<CommissionDetail>> PanelCommissionApi::fetchCommissionDetails(int page)
{
    try {
        QString path = QStringLiteral("/user/invite/details?current=%1&page_size=10").arg(page);
        // The time makes every request distinct, past caches on the way.
        if (!v2board)
            path += QStringLiteral("&t=%1").arg(Clock::instance().now().toMSecsSinceEpoch());
        const Json reply = co_await http->getRequest(path);
        const Json &data = envelopeData(reply);
        // V2Board allows null or an array and fails on anything else. VUzuzi also allows a paged
        // object, and other forms give an empty list.
        if (v2board)
            co_return data.is_null() ? QList<CommissionDetail>() : readRecordList<CommissionDetail>(data);
        // Called for its type check; the text is dropped. A message that is neither null nor a
        // text fails the call even when the data is good.
        optionalText(reply, "message");
        if (data.is_array())
            co_return readRecordList<CommissionDetail>(data);
        if (data.is_object()) {
            // This page is the list inside the reply and hides the page number parameter of the
            // same name.
            const Json &page = envelopeData(data);
            co_return page.is_null() ? QList<CommissionDetail>()
                                     : readRecordList<CommissionDetail>(page, QStringLiteral("data.data"));
        }
        co_return QList<CommissionDetail>();
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取佣金详情失败: ", "Fetch commission details failed: "));
    }
}

// Rounding matters because the product may fall just short: 0.29 * 100 is 28.999999999999996 in
// binary floating point, which a plain cast would cut to 28 and llround makes 29. The reply is not
// examined, so true means that the request did not throw.
Task<bool> PanelCommissionApi::transferCommissionToBalance(double amount)
{
    try {
        // Hundredths, halves away from zero.
        const Json body = {{"transfer_amount", static_cast<qint64>(std::llround(amount * 100))}};
        co_await http->postRequest(QStringLiteral("/user/transfer"), body);
        co_return true;
    } catch (...) {
        rethrowWrapped(prefix("V2Board transfer commission failed: ", "Transfer commission failed: "));
    }
}

Json PanelCommissionApi::withdrawRequestBody(const QString &method, const Json &params)
{
    QString account;
    // The first key with a non-null value wins, even if its text is empty. {"withdraw_account":
    // null, "account": 42} gives "42"; with neither key the account is sent as an empty text.
    for (const char *key : {"withdraw_account", "account"}) {
        if (params.is_object() && params.contains(key) && !params[key].is_null()) {
            account = record::textForm(params[key]);
            break;
        }
    }
    return {{"withdraw_method", method}, {"withdraw_account", account}};
}

Task<bool> PanelCommissionApi::withdrawCommission(QString method, Json params)
{
    try {
        const Json body = withdrawRequestBody(method, params);
        const Json reply = co_await http->postRequest(QStringLiteral("/user/ticket/withdraw"), body);
        // Checks the type of the message as in fetchCommissionDetails. The envelope's other fields
        // are not looked at.
        optionalText(reply, "message");
        co_return true;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 提现失败: ", "Withdraw commission failed: "));
    }
}

Task<v2board::InviteInfo> V2BoardInviteApi::getInviteInfo()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/invite/fetch"));
        co_return readV2BoardInviteInfo(reply);
    } catch (...) {
        rethrowWrapped(QStringLiteral("V2Board 获取邀请信息失败: "));
    }
}

Task<v2board::InviteCode> V2BoardInviteApi::generateInviteCode()
{
    try {
        using Codes = QList<v2board::InviteCode>;
        // Stays empty when the first look-up fails or the reply has no codes.
        Codes before;
        try {
            before = (co_await getInviteInfo()).codes.value_or(Codes());
        } catch (...) {
            // Only a hint for telling the new code apart: without it generation goes on and returns the first code
            // listed, as it would have without this look-up.
        }
        // Although a GET, this request creates the code, so it must stay between the two look-ups.
        // Its reply is dropped; the list fetched next shows the result.
        co_await http->getRequest(QStringLiteral("/user/invite/save"));
        const auto after = co_await getInviteInfo();
        co_return pickGenerated(before, after.codes.value_or(Codes()));
    } catch (...) {
        rethrowWrapped(QStringLiteral("V2Board 生成邀请码失败: "));
    }
}

Task<std::optional<vuzuzi::InviteInfo>> VUzuziInviteApi::getInviteInfo()
{
    try {
        // The whole envelope is normalised before parsing, so readVUzuziInviteInfo sees the
        // adjusted data and not the panel's own form.
        const Json reply = vuzuzi::normalizeInviteData(co_await http->getRequest(QStringLiteral("/user/invite/fetch")));
        co_return ApiResponse<vuzuzi::InviteInfo>::fromJson(reply, readVUzuziInviteInfo).data;
    } catch (...) {
        // This panel kind reports every failure of the invite fetch under its own prefix, SDK errors included.
        rethrowAllWrapped(QStringLiteral("Fetch invite codes failed: "));
    }
}

Task<vuzuzi::InviteCode> VUzuziInviteApi::generateInviteCode()
{
    QList<vuzuzi::InviteCode> before;
    try {
        // The codes before generation tell the new one apart: the panel lists codes in no promised order. Only a hint:
        // without it generation goes on and returns the first code listed, so its failure must not stop generation.
        if (const auto info = co_await getInviteInfo())
            before = info->codes;
    } catch (...) {
    }
    try {
        const Json saved = co_await http->getRequest(QStringLiteral("/user/invite/save"));
        optionalText(saved, "message");
        const Json &done = envelopeData(saved);
        // Nothing but a JSON true goes on to the second look-up. The number 1, the text "true" and
        // missing data all count as a failed generation.
        if (!done.is_boolean() || !done.get<bool>())
            throw ApiException(QStringLiteral("Generate invite code failed"));
        // Fetched directly rather than through getInviteInfo, which would put its own fetch prefix
        // on every failure and give none for missing data. Here missing data is an error, because
        // the code was just created.
        const Json reply = vuzuzi::normalizeInviteData(co_await http->getRequest(QStringLiteral("/user/invite/fetch")));
        const auto after = readVUzuziInviteInfo(envelopeData(reply));
        co_return pickGenerated(before, after.codes);
    } catch (...) {
        rethrowWrapped(QStringLiteral("Generate invite code failed: "));
    }
}

} // namespace vesk::boardsdk
