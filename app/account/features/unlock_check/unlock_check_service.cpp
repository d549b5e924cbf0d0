/*
 * Finds out for eleven web services whether they can be used from the current network exit, and
 * reports one verdict for each. runUnlockChecks() starts a runOne() task per service, which puts a
 * time limit on the check, turns its failures into results and hands the outcome to the callback.
 * The check functions make the requests and leave the reading of answers largely to the classify
 * functions, which touch no network and depend only on their arguments. The checks share the HTTP
 * client but keep their intermediate values to themselves, so they can finish in any order.
 */
#include "account/features/unlock_check/unlock_check_service.h"

#include "account/account_build_settings.h"
#include "log/file_logger.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"

#include <array>

namespace vesk::account {

namespace {

const FileLogger logger(QStringLiteral("unlock_check_service"));

// The bytes must end with a zero byte, since the length is found by looking for it.
QString textOf(const unsigned char *bytes)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes));
}

// Leaves the detail unset. failedResult() is the counterpart that can carry a detail but no
// region, so callers that know a region set it afterwards.
UnlockResult result(UnlockService service, UnlockStatus status, std::optional<QString> region = std::nullopt,
                    std::optional<UnlockReason> reason = std::nullopt)
{
    return UnlockResult{service, status, std::move(region), reason, std::nullopt};
}

UnlockResult failedResult(UnlockService service, UnlockReason reason, std::optional<QString> detail = std::nullopt)
{
    return UnlockResult{service, UnlockStatus::failed, std::nullopt, reason, std::move(detail)};
}

bool is2xx(int status)
{
    return status >= 200 && status <= 299;
}

// A country or region code as the services write them: two or three letters. Regions come out of pages the exit
// network serves, so anything else (markup, a long text) is not shown as one.
bool looksLikeRegion(const QString &text)
{
    if (text.size() < 2 || text.size() > 3) {
        return false;
    }
    // The ranges are plain ASCII; isLetter() would also accept letters such as "É".
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    });
}

// Trimmed and upper-cased; none when absent, empty or not a region code.
std::optional<QString> nonEmptyUpper(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    // Trimming comes before the length test, so " jp" with a line break gives "JP", while "Japan"
    // and "12" give none.
    const QString upper = text->trimmed().toUpper();
    return looksLikeRegion(upper) ? std::optional<QString>(upper) : std::nullopt;
}

// Only a failed verdict gets a reason: httpStatus with the code as detail when there is one (500
// gives "500"), network when there is none. For the other verdicts the code is ignored. The region
// is kept either way, so a failed check can still show where the exit is.
UnlockResult withFailureReason(UnlockService service, UnlockStatus status, std::optional<QString> region,
                               std::optional<int> statusCode)
{
    if (status != UnlockStatus::failed) {
        return result(service, status, std::move(region));
    }
    UnlockResult out = statusCode ? failedResult(service, UnlockReason::httpStatus, QString::number(*statusCode))
                                  : failedResult(service, UnlockReason::network);
    out.region = std::move(region);
    return out;
}

// The body as a JSON object, none when it is anything else.
std::optional<Json> jsonObject(const QString &body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

// A missing field and a value of another type, null included, both give none. An empty string is
// returned as it is, so callers that need content must test for it.
std::optional<QString> textField(const Json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Depth-first: the key's own value when it has the wanted type, else the object's values, else list elements.
template <typename Wanted> std::optional<Wanted> findJson(const Json &value, const std::string &key)
{
    // A key whose value has another type does not end the search: a "countryCode" that holds null
    // is passed over and the search goes on below it and beside it.
    const auto wanted = [](const Json &v) {
        if constexpr (std::is_same_v<Wanted, bool>) {
            return v.is_boolean();
        } else {
            return v.is_string();
        }
    };
    if (value.is_object()) {
        // The object's own key is tested before anything nested, so in {"a":{"k":"X"},"k":"Y"} the
        // search for "k" gives "Y".
        const auto own = value.find(key);
        if (own != value.end() && wanted(*own)) {
            if constexpr (std::is_same_v<Wanted, bool>) {
                return own->template get<bool>();
            } else {
                return QString::fromStdString(own->template get<std::string>());
            }
        }
        for (const auto &item : value) {
            if (auto found = findJson<Wanted>(item, key)) {
                return found;
            }
        }
    } else if (value.is_array()) {
        for (const auto &item : value) {
            if (auto found = findJson<Wanted>(item, key)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// The text after `"name"` and a colon with a double quote right after it, up to the next double quote.
std::optional<QString> tightQuotedField(const QString &body, const QString &name)
{
    // The match is exact: "countryCode":"DE" gives DE, but with a space after the colon there is
    // no match. extractQuotedField() is the variant that allows white space.
    const QString marker = QLatin1Char('"') + name + QStringLiteral("\":\"");
    const qsizetype at = body.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype start = at + marker.size();
    const qsizetype end = body.indexOf(QLatin1Char('"'), start);
    if (end < 0) {
        return std::nullopt;
    }
    return body.mid(start, end - start);
}

using Pairs = QList<std::pair<QString, QString>>;

// Each key and value encoded as one query component, in order, joined by "&".
QByteArray formEncode(const Pairs &pairs)
{
    // Everything outside letters, digits and "-._~" is escaped, so "urn:ietf" becomes "urn%3Aietf"
    // and an "&" or "=" inside a value cannot split the pair.
    QByteArrayList encoded;
    for (const auto &[key, value] : pairs) {
        encoded << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded.join('&');
}

QUrl endpoint(const QUrl &host, const QString &path, const Pairs &query = {})
{
    // The scheme, host and port come from the configured endpoint; the path is replaced, and the
    // query only when pairs are given.
    QUrl url = host;
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path);
    if (!query.isEmpty()) {
        // The text is already percent-encoded by formEncode(), so strict parsing is enough and no
        // correction of the input is wanted.
        url.setQuery(QString::fromLatin1(formEncode(query)), QUrl::StrictMode);
    }
    return url;
}

// The answer of a request, none when it failed.
Task<std::optional<UnlockResponse>> answerOf(Task<UnlockResponse> pending)
{
    // The exception stops here, which lets callers start two requests and await them one after the
    // other without the first failure skipping the second. The cause is lost: callers only learn
    // that no answer came.
    try {
        co_return co_await pending;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The services decided by one GET: a failed request is a network failure, any answer goes to `classify`.
Task<UnlockResult> decideFromOneGet(UnlockHttpPtr http, QUrl url, UnlockService service,
                                    std::function<UnlockResult(const UnlockResponse &)> classify)
{
    // The parameters are copies held in this coroutine's frame. Callers such as
    // checkYoutubePremium() are plain functions that return the task at once, so references to
    // their locals would dangle by the time the answer comes.
    try {
        Task<UnlockResponse> pending = http->get(url);
        const UnlockResponse response = co_await pending;
        // This runs inside the try, so an exception thrown while classifying is reported as a
        // network failure too.
        co_return classify(response);
    } catch (...) {
        co_return failedResult(service, UnlockReason::network);
    }
}

// The search is case-sensitive, so the markers have to be written in lower case to match the
// lower-cased body that callers pass.
bool bodyContainsAny(const QString &lowerBody, std::initializer_list<const char *> markers)
{
    for (const char *marker : markers) {
        if (lowerBody.contains(QLatin1String(marker))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString toName(UnlockService service)
{
    // The enum's value is the index, so the names must stand in the order of the enum's
    // declaration. at() throws for a value beyond the end instead of reading past the array.
    static const std::array<const char *, unlockServiceCount> names{
        "netflix", "disneyPlus", "youtubePremium", "chatgpt",        "claude",      "gemini",
        "tiktok",  "primeVideo", "spotify",        "bilibiliHkMcTw", "bahamutAnime"};
    return QString::fromLatin1(names.at(static_cast<size_t>(service)));
}

QString toName(UnlockStatus status)
{
    static const std::array<const char *, 4> names{"available", "partial", "unavailable", "failed"};
    return QString::fromLatin1(names.at(static_cast<size_t>(status)));
}

QString toName(UnlockReason reason)
{
    // The size is a literal here, so a new reason needs a larger count as well as a name at the
    // matching position.
    static const std::array<const char *, 8> names{"timeout",           "network",  "badResponse", "httpStatus",
                                                   "regionUnsupported", "ipBanned", "comingSoon",  "originalsOnly"};
    return QString::fromLatin1(names.at(static_cast<size_t>(reason)));
}

QString UnlockResult::toString() const
{
    // Absent values are written as "null", for example "UnlockResult(netflix, available,
    // region=JP, reason=null, detail=null)".
    const QString null = QStringLiteral("null");
    return QStringLiteral("UnlockResult(") + toName(service) + QStringLiteral(", ") + toName(status) +
           QStringLiteral(", region=") + region.value_or(null) + QStringLiteral(", reason=") +
           (reason ? toName(*reason) : null) + QStringLiteral(", detail=") + detail.value_or(null) + QLatin1Char(')');
}

UnlockEndpoints UnlockEndpoints::fromBuild()
{
    UnlockEndpoints endpoints;
    // A value of nothing but white space becomes empty and counts as absent: checkNetflix() then
    // skips its first step, and checkDisneyPlus() gives up before any request.
    endpoints.netflixToken = textOf(build::unlockNetflixToken).trimmed();
    endpoints.disneyKey = textOf(build::unlockDisneyKey).trimmed();
    return endpoints;
}

std::optional<QString> extractQuotedField(const QString &body, const QString &name)
{
    // Only the first occurrence of the quoted name is tried. If no quoted value follows it, the
    // result is none even when a later occurrence would have one.
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    const qsizetype at = body.indexOf(quoted);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype colon = body.indexOf(QLatin1Char(':'), at + quoted.size());
    if (colon < 0) {
        return std::nullopt;
    }
    // White space after the colon is skipped, so "region" : "JP" gives JP, while a null or a
    // number fails the quote test and gives none.
    qsizetype i = colon + 1;
    while (i < body.size() && body.at(i).isSpace()) {
        ++i;
    }
    if (i >= body.size() || body.at(i) != QLatin1Char('"')) {
        return std::nullopt;
    }
    // The value ends at the next double quote, without regard to backslashes. Two quotes in a row
    // give an empty text, which nonEmptyUpper() later turns into none.
    const qsizetype end = body.indexOf(QLatin1Char('"'), i + 1);
    if (end < 0) {
        return std::nullopt;
    }
    return body.mid(i + 1, end - i - 1);
}

std::optional<QString> parseTraceLocation(const QString &body)
{
    // The body is read as lines of name=value, and the name must start its line. "loc=JP" gives
    // "JP"; a line that merely contains "loc=" further on is passed over. An empty value is
    // returned as empty text, not as none.
    for (const QStringView line : QStringView(body).split(QLatin1Char('\n'))) {
        QStringView trimmed = line;
        // Lines may end in CR LF; a CR left on the value would become part of the returned text.
        if (trimmed.endsWith(QLatin1Char('\r'))) {
            trimmed.chop(1);
        }
        if (trimmed.startsWith(QLatin1String("loc="))) {
            return trimmed.mid(4).toString();
        }
    }
    return std::nullopt;
}

// Netflix.

std::optional<UnlockResult> classifyNetflixCdn(int status, const QString &body)
{
    // A 403 is final whatever the body says. A result of none below means that this answer settles
    // nothing, and checkNetflix() goes on to the title pages.
    if (status == 403) {
        return result(UnlockService::netflix, UnlockStatus::unavailable, std::nullopt, UnlockReason::ipBanned);
    }
    const auto object = jsonObject(body);
    if (!object) {
        return std::nullopt;
    }
    const auto targets = object->find("targets");
    if (targets == object->end() || !targets->is_array() || targets->empty()) {
        return std::nullopt;
    }
    // Only the first target is looked at, even when the answer lists several.
    const Json &first = targets->front();
    if (!first.is_object()) {
        return std::nullopt;
    }
    const auto location = first.find("location");
    if (location == first.end() || !location->is_object()) {
        return std::nullopt;
    }
    const auto country = textField(*location, "country");
    if (!country) {
        return std::nullopt;
    }
    // The presence of a country text is what makes the service available. A text that is not a
    // region code only costs the region, not the verdict.
    return result(UnlockService::netflix, UnlockStatus::available, nonEmptyUpper(country));
}

// The order of the tests matters. 404 with 404 means originals only, while 404 with 200 goes on to
// the region check. 200 with 403 is blocked, because 403 is tested before 200, and 500 with 404
// matches nothing and is a failure.
NetflixTitlesOutcome classifyNetflixTitles(int first, int second)
{
    if (first == 404 && second == 404) {
        return NetflixTitlesOutcome::originalsOnly;
    }
    if (first == 403 || second == 403) {
        return NetflixTitlesOutcome::blocked;
    }
    if (first == 200 || second == 200 || first == 301 || second == 301) {
        return NetflixTitlesOutcome::checkRegion;
    }
    return NetflixTitlesOutcome::failed;
}

QString netflixRegionFromLocation(const std::optional<QString> &location)
{
    const QString fallback = QStringLiteral("US");
    if (!location) {
        return fallback;
    }
    const QStringList parts = location->split(QLatin1Char('/'));
    if (parts.size() > 3) {
        if (auto region = nonEmptyUpper(parts.at(3).section(QLatin1Char('-'), 0, 0))) {
            return *region;
        }
    }
    return fallback;
}

Task<UnlockResult> checkNetflix(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    constexpr auto service = UnlockService::netflix;
    // Without the build's client token the speed-test API cannot answer: the title pages decide alone.
    if (!endpoints.netflixToken.isEmpty()) {
        try {
            const QUrl cdn = endpoint(endpoints.netflixApi, QStringLiteral("/netflix/speedtest/v2"),
                                      {{QStringLiteral("https"), QStringLiteral("true")},
                                       {QStringLiteral("token"), endpoints.netflixToken},
                                       {QStringLiteral("urlCount"), QStringLiteral("5")}});
            Task<UnlockResponse> pending = http->get(cdn);
            const UnlockResponse response = co_await pending;
            // A result of none falls through to the title pages, just as a failed request does.
            if (auto decided = classifyNetflixCdn(response.statusCode, response.body)) {
                co_return *decided;
            }
        } catch (...) {
            // The title pages decide instead.
        }
    }

    // Both run at once; neither fails, so both are always awaited.
    Task<std::optional<UnlockResponse>> firstTitle =
        answerOf(http->get(endpoint(endpoints.netflixWeb, QStringLiteral("/title/81280792"))));
    Task<std::optional<UnlockResponse>> secondTitle =
        answerOf(http->get(endpoint(endpoints.netflixWeb, QStringLiteral("/title/70143836"))));
    const std::optional<UnlockResponse> firstAnswer = co_await firstTitle;
    const std::optional<UnlockResponse> secondAnswer = co_await secondTitle;
    // The title rules compare a pair of status codes, so a single missing answer already makes
    // this a network failure.
    if (!firstAnswer || !secondAnswer) {
        co_return failedResult(service, UnlockReason::network);
    }
    const int first = firstAnswer->statusCode;
    const int second = secondAnswer->statusCode;
    switch (classifyNetflixTitles(first, second)) {
    case NetflixTitlesOutcome::originalsOnly:
        co_return result(service, UnlockStatus::partial, std::nullopt, UnlockReason::originalsOnly);
    case NetflixTitlesOutcome::blocked:
        co_return result(service, UnlockStatus::unavailable);
    case NetflixTitlesOutcome::failed:
        // Both codes go into the detail, so 500 and 404 are reported as "500_404".
        co_return failedResult(service, UnlockReason::httpStatus,
                               QString::number(first) + QLatin1Char('_') + QString::number(second));
    case NetflixTitlesOutcome::checkRegion:
        break;
    }
    // The title pages have already settled that the service is available. This last request only
    // looks for the region and cannot change the verdict.
    try {
        const UnlockHeaders none;
        Task<UnlockResponse> pending =
            http->get(endpoint(endpoints.netflixWeb, QStringLiteral("/title/80018499")), none, false);
        const UnlockResponse response = co_await pending;
        const std::optional<QString> location =
            response.headers.contains(QStringLiteral("location"))
                ? std::optional<QString>(response.header(QStringLiteral("location")))
                : std::nullopt;
        co_return result(service, UnlockStatus::available, netflixRegionFromLocation(location));
    } catch (...) {
        // A failed request leaves the region unset, whereas an answer without a Location header
        // gives "US".
        co_return result(service, UnlockStatus::available);
    }
}

// Disney+.

StepOutcome classifyDisneyDevice(int status, const QString &body)
{
    // The outcome is either the text needed by the next step or a final result, and
    // checkDisneyPlus() tells them apart by type. Apart from 403 the status is not looked at: an
    // assertion in the body is enough to go on.
    if (status == 403) {
        return result(UnlockService::disneyPlus, UnlockStatus::unavailable, std::nullopt, UnlockReason::ipBanned);
    }
    if (const auto object = jsonObject(body)) {
        if (auto assertion = textField(*object, "assertion")) {
            return *assertion;
        }
    }
    return failedResult(UnlockService::disneyPlus, UnlockReason::badResponse);
}

StepOutcome classifyDisneyToken(int status, const QString &body)
{
    // A block is also recognised by the text of the body, so a 400 that contains
    // "forbidden-location" is reported as ipBanned and not as an HTTP failure.
    if (status == 403 || body.contains(QLatin1String("forbidden-location")) ||
        body.contains(QLatin1String("403 ERROR"))) {
        return result(UnlockService::disneyPlus, UnlockStatus::unavailable, std::nullopt, UnlockReason::ipBanned);
    }
    if (const auto object = jsonObject(body)) {
        if (auto token = textField(*object, "refresh_token")) {
            return *token;
        }
    }
    return failedResult(UnlockService::disneyPlus, UnlockReason::httpStatus, QString::number(status));
}

bool disneyUnavailableFromUrl(const QUrl &finalUrl)
{
    // The whole address is searched, host and query included, and the comparison is
    // case-sensitive.
    const QString text = finalUrl.toString();
    return text.contains(QLatin1String("preview")) || text.contains(QLatin1String("unavailable"));
}

std::optional<UnlockResult> classifyDisneyGraphql(int status, const QString &body, bool blocked)
{
    constexpr auto service = UnlockService::disneyPlus;
    // None means undecided here: checkDisneyPlus() then looks for a region on the public page
    // before it settles on a failure.
    if (!is2xx(status) || body.isEmpty()) {
        return std::nullopt;
    }
    const auto parsed = json::parse(body);
    if (!parsed) {
        return std::nullopt;
    }
    // The country is searched at any depth, so the nesting of the answer does not matter. It is
    // not upper-cased, and the comparison with "JP" below is exact.
    const auto country = findJson<QString>(*parsed, "countryCode");
    if (!country || !looksLikeRegion(*country)) {
        return std::nullopt;
    }
    // JP is accepted before the other signs are looked at, so it is available even when blocked is
    // true or the support flag is missing.
    if (*country == QLatin1String("JP")) {
        return result(service, UnlockStatus::available, *country);
    }
    if (blocked) {
        return result(service, UnlockStatus::unavailable);
    }
    const auto supported = findJson<bool>(*parsed, "inSupportedLocation");
    // A missing flag and a false one differ: missing gives a failure with badResponse, false gives
    // a partial result with the country and comingSoon.
    if (!supported) {
        return failedResult(service, UnlockReason::badResponse);
    }
    if (*supported) {
        return result(service, UnlockStatus::available, *country);
    }
    return result(service, UnlockStatus::partial, *country, UnlockReason::comingSoon);
}

std::optional<QString> disneyFallbackRegion(const QString &body)
{
    return nonEmptyUpper(extractQuotedField(body, QStringLiteral("region")));
}

// Called when neither the GraphQL answer nor the public page gave a region. A 500 fails with
// detail "500", a 200 with valid JSON such as {} counts as unavailable, and a 200 with an HTML
// page is a badResponse.
UnlockResult disneyGraphqlFallbackMissing(int status, const QString &body)
{
    constexpr auto service = UnlockService::disneyPlus;
    if (!is2xx(status) || body.isEmpty()) {
        return failedResult(service, UnlockReason::httpStatus, QString::number(status));
    }
    if (json::parse(body)) {
        return result(service, UnlockStatus::unavailable);
    }
    return failedResult(service, UnlockReason::badResponse);
}

// The steps run one after another because they feed each other: the device request yields an
// assertion, the token request turns it into a refresh token, and the GraphQL request sends that
// token to learn the country. The home page supplies the blocked flag in between, and the public
// page is asked only if GraphQL leaves the matter open.
Task<UnlockResult> checkDisneyPlus(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    constexpr auto service = UnlockService::disneyPlus;
    if (endpoints.disneyKey.isEmpty()) {
        logger.info(QStringLiteral("disneyPlus: no web-client key in this build"));
        co_return failedResult(service, UnlockReason::badResponse);
    }
    // The key goes with the three API posts only; the two page requests are sent without it.
    const UnlockHeaders auth{{QStringLiteral("authorization"), QStringLiteral("Bearer ") + endpoints.disneyKey}};

    QString assertion;
    try {
        // Json::object() makes "attributes" an empty object; a bare pair of braces would be
        // written as null.
        const Json device{{"deviceFamily", "browser"},
                          {"applicationRuntime", "chrome"},
                          {"deviceProfile", "windows"},
                          {"attributes", Json::object()}};
        Task<UnlockResponse> pending = http->post(endpoint(endpoints.disneyApi, QStringLiteral("/devices")),
                                                  json::dump(device), QStringLiteral("application/json"), auth);
        const UnlockResponse response = co_await pending;
        StepOutcome step = classifyDisneyDevice(response.statusCode, response.body);
        // A final result ends the whole check. Past this test the outcome must hold the text, so
        // the std::get() below cannot throw.
        if (auto *final = std::get_if<UnlockResult>(&step)) {
            co_return *final;
        }
        assertion = std::get<QString>(step);
    } catch (...) {
        co_return failedResult(service, UnlockReason::network);
    }

    QString refreshToken;
    try {
        const Pairs fields{
            {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:token-exchange")},
            {QStringLiteral("latitude"), QStringLiteral("0")},
            {QStringLiteral("longitude"), QStringLiteral("0")},
            {QStringLiteral("platform"), QStringLiteral("browser")},
            {QStringLiteral("subject_token"), assertion},
            {QStringLiteral("subject_token_type"), QStringLiteral("urn:bamtech:params:oauth:token-type:device")}};
        Task<UnlockResponse> pending =
            http->post(endpoint(endpoints.disneyApi, QStringLiteral("/token")), formEncode(fields),
                       QStringLiteral("application/x-www-form-urlencoded"), auth);
        const UnlockResponse response = co_await pending;
        StepOutcome step = classifyDisneyToken(response.statusCode, response.body);
        if (auto *final = std::get_if<UnlockResult>(&step)) {
            co_return *final;
        }
        refreshToken = std::get<QString>(step);
    } catch (...) {
        co_return failedResult(service, UnlockReason::network);
    }

    // Becomes false only when the home page loads at an address without the two markers. While it
    // is true, classifyDisneyGraphql() reports a country other than JP as unavailable.
    bool blocked = true;
    try {
        Task<UnlockResponse> pending = http->get(endpoint(endpoints.disneyHome, QString()));
        const UnlockResponse home = co_await pending;
        blocked = disneyUnavailableFromUrl(home.url);
    } catch (...) {
        // A home page that does not load counts as blocked.
    }

    // Declared outside the try because its status and body are needed once more after the public
    // page has been tried.
    UnlockResponse graphql;
    try {
        // The nested braces are lists of name and value pairs and become objects: "variables" is
        // written as {"input":{"refreshToken":"..."}}. The token travels as a variable, so it
        // needs no escaping inside the query text.
        const Json query{{"query",
                          "mutation refreshToken($input: RefreshTokenInput!) { refreshToken(refreshToken: $input) { "
                          "activeSession { sessionId } } }"},
                         {"variables", {{"input", {{"refreshToken", refreshToken.toStdString()}}}}}};
        Task<UnlockResponse> pending =
            http->post(endpoint(endpoints.disneyApi, QStringLiteral("/graph/v1/device/graphql")), json::dump(query),
                       QStringLiteral("application/json"), auth);
        graphql = co_await pending;
    } catch (...) {
        co_return failedResult(service, UnlockReason::network);
    }
    if (auto decided = classifyDisneyGraphql(graphql.statusCode, graphql.body, blocked)) {
        co_return *decided;
    }
    try {
        Task<UnlockResponse> pending = http->get(endpoint(endpoints.disneyWww, QStringLiteral("/")));
        const UnlockResponse www = co_await pending;
        // A region on the public page makes the service available, whatever the blocked flag says.
        if (auto region = disneyFallbackRegion(www.body)) {
            co_return result(service, UnlockStatus::available, region);
        }
    } catch (...) {
        // The GraphQL answer decides alone.
    }
    co_return disneyGraphqlFallbackMissing(graphql.statusCode, graphql.body);
}

// YouTube Premium.

UnlockResult classifyYoutubePremium(int status, const QString &body)
{
    constexpr auto service = UnlockService::youtubePremium;
    std::optional<QString> region;
    // The names are tried in this order until one yields a valid code. A "GL" value that is not
    // two or three letters is passed over and "countryCode" is tried next.
    for (const char *field : {"GL", "countryCode", "country_code"}) {
        region = nonEmptyUpper(extractQuotedField(body, QString::fromLatin1(field)));
        if (region) {
            break;
        }
    }
    if (!region) {
        // The page's first element with that id, whichever quotes it is written with.
        qsizetype at = -1;
        for (const char *marker : {"id=\"country-code\"", "id='country-code'"}) {
            const qsizetype found = body.indexOf(QLatin1String(marker));
            if (found >= 0 && (at < 0 || found < at)) {
                at = found;
            }
        }
        if (at >= 0) {
            // The position lies inside the opening tag, so the content runs from the next ">" to
            // the next "<". The content " DE " gives DE; if either character is missing, the
            // region stays unset.
            const qsizetype open = body.indexOf(QLatin1Char('>'), at);
            const qsizetype close = open < 0 ? -1 : body.indexOf(QLatin1Char('<'), open + 1);
            if (close >= 0) {
                region = nonEmptyUpper(body.mid(open + 1, close - open - 1));
            }
        }
    }
    const QString lower = body.toLower();
    // Refusals must be tested before the success markers: the sentence "YouTube Premium is not
    // available in your country" also contains "youtube premium" and would otherwise count as
    // available. The refusal holds for any status code.
    if (bodyContainsAny(lower,
                        {"youtube premium is not available in your country", "premium is not available in your country",
                         "premium is not available in your region"})) {
        return result(service, UnlockStatus::unavailable, region, UnlockReason::regionUnsupported);
    }
    if (is2xx(status) && bodyContainsAny(lower, {"youtube premium", "ad-free", "\"browseid\":\"spunlimited\""})) {
        return result(service, UnlockStatus::available, region);
    }
    // A 2xx page without a known phrase is a badResponse, while another status is reported with
    // its number. A region found above is kept in both cases.
    UnlockResult out = is2xx(status) ? failedResult(service, UnlockReason::badResponse)
                                     : failedResult(service, UnlockReason::httpStatus, QString::number(status));
    out.region = region;
    return out;
}

Task<UnlockResult> checkYoutubePremium(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    // The phrases that classifyYoutubePremium() looks for are English, so the page is requested in
    // English.
    const QUrl url =
        endpoint(endpoints.youtube, QStringLiteral("/premium"), {{QStringLiteral("hl"), QStringLiteral("en")}});
    return decideFromOneGet(std::move(http), url, UnlockService::youtubePremium,
                            [](const UnlockResponse &r) { return classifyYoutubePremium(r.statusCode, r.body); });
}

// ChatGPT and Claude.

UnlockResult classifyChatgpt(const std::optional<QString> &traceBody, const std::optional<QString> &complianceBody)
{
    // The two answers have separate roles: the compliance body decides the verdict, the trace body
    // only supplies the region. With a trace of "loc=JP" and no compliance answer the result is a
    // network failure with region JP; without a trace the verdict stands but has no region.
    constexpr auto service = UnlockService::chatgpt;
    const std::optional<QString> region = traceBody ? nonEmptyUpper(parseTraceLocation(*traceBody)) : std::nullopt;
    UnlockResult out = !complianceBody ? failedResult(service, UnlockReason::network)
                       : complianceBody->toLower().contains(QLatin1String("unsupported_country"))
                           ? result(service, UnlockStatus::unavailable, std::nullopt, UnlockReason::regionUnsupported)
                           : result(service, UnlockStatus::available);
    out.region = region;
    return out;
}

Task<UnlockResult> checkChatgpt(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    // Both requests are made before either is awaited, and answerOf() keeps a failed trace from
    // hiding the compliance answer.
    Task<std::optional<UnlockResponse>> trace =
        answerOf(http->get(endpoint(endpoints.chatgptWeb, QStringLiteral("/cdn-cgi/trace"))));
    Task<std::optional<UnlockResponse>> compliance =
        answerOf(http->get(endpoint(endpoints.chatgptApi, QStringLiteral("/compliance/cookie_requirements"))));
    const std::optional<UnlockResponse> traceAnswer = co_await trace;
    const std::optional<UnlockResponse> complianceAnswer = co_await compliance;
    const std::optional<QString> traceBody = traceAnswer ? std::optional<QString>(traceAnswer->body) : std::nullopt;
    const std::optional<QString> complianceBody =
        complianceAnswer ? std::optional<QString>(complianceAnswer->body) : std::nullopt;
    co_return classifyChatgpt(traceBody, complianceBody);
}

UnlockResult classifyClaude(const QString &body)
{
    constexpr auto service = UnlockService::claude;
    // The country in the trace is the whole basis of the verdict; the HTTP status is not passed
    // in. Without a valid country there is nothing to compare, so the check fails instead of
    // guessing.
    const std::optional<QString> region = nonEmptyUpper(parseTraceLocation(body));
    if (!region) {
        return failedResult(service, UnlockReason::badResponse);
    }
    // The entries must be upper-case two-letter codes, because the region has been upper-cased
    // before the comparison.
    static const QStringList refused{
        QStringLiteral("AF"), QStringLiteral("BY"), QStringLiteral("CN"), QStringLiteral("CU"), QStringLiteral("HK"),
        QStringLiteral("IR"), QStringLiteral("KP"), QStringLiteral("MO"), QStringLiteral("RU"), QStringLiteral("SY")};
    if (refused.contains(*region)) {
        return result(service, UnlockStatus::unavailable, region, UnlockReason::regionUnsupported);
    }
    return result(service, UnlockStatus::available, region);
}

Task<UnlockResult> checkClaude(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    return decideFromOneGet(std::move(http), endpoint(endpoints.claude, QStringLiteral("/cdn-cgi/trace")),
                            UnlockService::claude, [](const UnlockResponse &r) { return classifyClaude(r.body); });
}

// Gemini.

UnlockResult classifyGemini(const QString &body)
{
    constexpr auto service = UnlockService::gemini;
    // The code is the three characters right after this marker, and they must be capital letters:
    // a marker followed by DEU gives DEU, while "de" and a quote is a badResponse.
    const QString marker = QStringLiteral(",2,1,200,\"");
    const qsizetype at = body.indexOf(marker);
    // mid() returns a shorter text near the end of the body, so the presence of all three
    // characters is made sure of first.
    if (at < 0 || at + marker.size() + 3 > body.size()) {
        return failedResult(service, UnlockReason::badResponse);
    }
    const QString code = body.mid(at + marker.size(), 3);
    for (const QChar c : code) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) {
            return failedResult(service, UnlockReason::badResponse);
        }
    }
    // These are three-letter codes, unlike the two-letter ones in classifyClaude(), so entries
    // cannot be copied from one list to the other.
    static const QStringList refused{QStringLiteral("CHN"), QStringLiteral("RUS"), QStringLiteral("BLR"),
                                     QStringLiteral("CUB"), QStringLiteral("IRN"), QStringLiteral("PRK"),
                                     QStringLiteral("SYR"), QStringLiteral("HKG"), QStringLiteral("MAC")};
    if (refused.contains(code)) {
        return result(service, UnlockStatus::unavailable, code, UnlockReason::regionUnsupported);
    }
    return result(service, UnlockStatus::available, code);
}

Task<UnlockResult> checkGemini(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    return decideFromOneGet(std::move(http), endpoint(endpoints.gemini, QStringLiteral("/")), UnlockService::gemini,
                            [](const UnlockResponse &r) { return classifyGemini(r.body); });
}

// TikTok.

UnlockStatus tiktokStatus(int status, const QString &body)
{
    // A 2xx page can still be a refusal, so its text is searched. 403 and 451 count as a refusal
    // without the text, and anything else, such as 404 or 500, says nothing about the region and
    // is a failure.
    if (is2xx(status)) {
        return bodyContainsAny(body.toLower(),
                               {"access denied", "not available in your region", "tiktok is not available"})
                   ? UnlockStatus::unavailable
                   : UnlockStatus::available;
    }
    if (status == 403 || status == 451) {
        return UnlockStatus::unavailable;
    }
    return UnlockStatus::failed;
}

std::optional<QString> tiktokRegion(const QString &body)
{
    const auto region = extractQuotedField(body, QStringLiteral("region"));
    if (!region) {
        return std::nullopt;
    }
    // Only the part before the first hyphen is used, so "jp-east" gives JP.
    return nonEmptyUpper(region->section(QLatin1Char('-'), 0, 0));
}

// The trace answer decides alone when it has both a region and a usable status. Otherwise an
// unavailable trace still stands, and in the remaining cases the home page decides. A trace of 200
// without a region and a home page of 200 naming "DE" give available with DE; two missing answers
// give a network failure.
UnlockResult classifyTiktok(const TiktokProbe &trace, const TiktokProbe &home)
{
    constexpr auto service = UnlockService::tiktok;
    const std::optional<UnlockStatus> first =
        trace ? std::optional<UnlockStatus>(tiktokStatus(trace->first, trace->second)) : std::nullopt;
    const std::optional<QString> firstRegion = trace ? tiktokRegion(trace->second) : std::nullopt;
    if (first && firstRegion && *first != UnlockStatus::failed) {
        return withFailureReason(service, *first, firstRegion, trace->first);
    }
    UnlockStatus status = UnlockStatus::failed;
    std::optional<int> code;
    // An empty first never equals a status, so the trace is only dereferenced when it is there.
    if (first == UnlockStatus::unavailable) {
        status = *first;
        code = trace->first;
    } else if (home) {
        status = tiktokStatus(home->first, home->second);
        code = home->first;
    }
    // The region of the trace is preferred even when the verdict came from the home page, whose
    // region only fills the gap.
    std::optional<QString> region = firstRegion;
    if (!region && home) {
        region = tiktokRegion(home->second);
    }
    return withFailureReason(service, status, region, code);
}

namespace {

// One TikTok probe: its status code and body, none when the request failed.
Task<TiktokProbe> tiktokProbe(UnlockHttpPtr http, QUrl url)
{
    Task<std::optional<UnlockResponse>> pending = answerOf(http->get(url));
    const std::optional<UnlockResponse> answer = co_await pending;
    co_return answer ? TiktokProbe(std::pair{answer->statusCode, answer->body}) : std::nullopt;
}

} // namespace

Task<UnlockResult> checkTiktok(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    Task<TiktokProbe> tracing = tiktokProbe(http, endpoint(endpoints.tiktok, QStringLiteral("/cdn-cgi/trace")));
    const TiktokProbe trace = co_await tracing;
    // This repeats the condition under which classifyTiktok() decides from the trace alone, and
    // the two must stay in step: if this one were wider, the home page would be left out where the
    // classification needs it.
    if (trace && tiktokRegion(trace->second) && tiktokStatus(trace->first, trace->second) != UnlockStatus::failed) {
        co_return classifyTiktok(trace, std::nullopt);
    }
    Task<TiktokProbe> loading = tiktokProbe(http, endpoint(endpoints.tiktok, QStringLiteral("/")));
    const TiktokProbe home = co_await loading;
    co_return classifyTiktok(trace, home);
}

// Prime Video, Spotify, Bilibili, Bahamut.

UnlockResult classifyPrimeVideo(const QString &body)
{
    constexpr auto service = UnlockService::primeVideo;
    // The restriction marker wins over a territory, so a page that contains both is unavailable.
    if (body.contains(QLatin1String("isServiceRestricted"))) {
        return result(service, UnlockStatus::unavailable, std::nullopt, UnlockReason::regionUnsupported);
    }
    // The value must follow the colon directly, as in "currentTerritory":"DE"; a page with neither
    // sign is a badResponse, not a refusal.
    if (auto region = nonEmptyUpper(tightQuotedField(body, QStringLiteral("currentTerritory")))) {
        return result(service, UnlockStatus::available, region);
    }
    return failedResult(service, UnlockReason::badResponse);
}

Task<UnlockResult> checkPrimeVideo(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    return decideFromOneGet(std::move(http), endpoint(endpoints.primeVideo, QStringLiteral("/")),
                            UnlockService::primeVideo,
                            [](const UnlockResponse &r) { return classifyPrimeVideo(r.body); });
}

UnlockResult classifySpotify(int status, const QUrl &finalUrl, const QString &body)
{
    std::optional<QString> region;
    // The path starts with a slash, so section 1 is its first segment: "/de-en/x" gives "de-en"
    // and then DE.
    const QString segment = finalUrl.path().section(QLatin1Char('/'), 1, 1);
    // The request's own path starts with "api", which has three letters and would otherwise pass
    // as the region "API".
    if (!segment.isEmpty() && segment != QLatin1String("api")) {
        region = nonEmptyUpper(segment.section(QLatin1Char('-'), 0, 0));
    }
    if (!region) {
        // The body is asked only when the address gave no valid region.
        region = nonEmptyUpper(tightQuotedField(body, QStringLiteral("countryCode")));
    }
    UnlockStatus verdict = UnlockStatus::failed;
    if (is2xx(status)) {
        verdict = body.toLower().contains(QLatin1String("not available in your country")) ? UnlockStatus::unavailable
                                                                                          : UnlockStatus::available;
    } else if (status == 403 || status == 451) {
        verdict = UnlockStatus::unavailable;
    }
    // The status is always handed over but shows only in a failure: 500 gives failed with detail
    // "500", while 451 is unavailable without one.
    return withFailureReason(UnlockService::spotify, verdict, region, status);
}

Task<UnlockResult> checkSpotify(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    const QUrl url = endpoint(
        endpoints.spotify, QStringLiteral("/api/content/v1/country-selector"),
        {{QStringLiteral("platform"), QStringLiteral("web")}, {QStringLiteral("format"), QStringLiteral("json")}});
    return decideFromOneGet(std::move(http), url, UnlockService::spotify,
                            [](const UnlockResponse &r) { return classifySpotify(r.statusCode, r.url, r.body); });
}

UnlockResult classifyBilibili(const QString &body)
{
    constexpr auto service = UnlockService::bilibiliHkMcTw;
    if (const auto object = jsonObject(body)) {
        const auto code = object->find("code");
        // The code inside the JSON decides, not the HTTP status. It must be an integer: 0 is
        // available, -10403 is a regional refusal, and another number or the text "0" ends as a
        // badResponse.
        if (code != object->end() && code->is_number_integer()) {
            if (code->get<qint64>() == 0) {
                return result(service, UnlockStatus::available);
            }
            if (code->get<qint64>() == -10403) {
                return result(service, UnlockStatus::unavailable, std::nullopt, UnlockReason::regionUnsupported);
            }
        }
    }
    return failedResult(service, UnlockReason::badResponse);
}

Task<UnlockResult> checkBilibiliHkMcTw(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    const QUrl url = endpoint(endpoints.bilibili, QStringLiteral("/pgc/player/web/playurl"),
                              {{QStringLiteral("avid"), QStringLiteral("18281381")},
                               {QStringLiteral("cid"), QStringLiteral("29892777")},
                               {QStringLiteral("qn"), QStringLiteral("0")},
                               {QStringLiteral("type"), QString()},
                               {QStringLiteral("otype"), QStringLiteral("json")},
                               {QStringLiteral("ep_id"), QStringLiteral("183799")},
                               {QStringLiteral("fourk"), QStringLiteral("1")},
                               {QStringLiteral("fnver"), QStringLiteral("0")},
                               {QStringLiteral("fnval"), QStringLiteral("16")},
                               {QStringLiteral("module"), QStringLiteral("bangumi")}});
    return decideFromOneGet(std::move(http), url, UnlockService::bilibiliHkMcTw,
                            [](const UnlockResponse &r) { return classifyBilibili(r.body); });
}

std::optional<QString> bahamutDeviceId(const QString &body)
{
    const auto object = jsonObject(body);
    return object ? textField(*object, "deviceid") : std::nullopt;
}

bool bahamutTokenUnlocked(const QString &body)
{
    // This is a plain text search, so the body need not be valid JSON, and an error answer simply
    // lacks the word.
    return body.contains(QLatin1String("animeSn"));
}

std::optional<QString> bahamutRegion(const QString &body)
{
    // The first such attribute is used: data-geo="TW" gives TW. A value that is not a region code,
    // or has no closing quote, gives none.
    const QString marker = QStringLiteral("data-geo=\"");
    const qsizetype at = body.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype end = body.indexOf(QLatin1Char('"'), at + marker.size());
    if (end < 0) {
        return std::nullopt;
    }
    return nonEmptyUpper(body.mid(at + marker.size(), end - at - marker.size()));
}

// The order is fixed: the token request needs the device id from the first answer, and its own
// answer decides the verdict. The home page is read last and only for an unlocked service, since
// it adds nothing but the region.
Task<UnlockResult> checkBahamut(UnlockHttpPtr http, UnlockEndpoints endpoints)
{
    constexpr auto service = UnlockService::bahamutAnime;
    // The same browser identification is sent with all three requests.
    const UnlockHeaders agent{{QStringLiteral("user-agent"),
                               QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                                              "like Gecko) Chrome/122.0.0.0 Safari/537.36")}};
    QString deviceId;
    try {
        Task<UnlockResponse> pending =
            http->get(endpoint(endpoints.bahamut, QStringLiteral("/ajax/getdeviceid.php")), agent);
        const UnlockResponse response = co_await pending;
        const auto id = bahamutDeviceId(response.body);
        if (!id) {
            co_return failedResult(service, UnlockReason::badResponse);
        }
        deviceId = *id;
    } catch (...) {
        co_return failedResult(service, UnlockReason::network);
    }
    try {
        Task<UnlockResponse> pending = http->get(endpoint(endpoints.bahamut, QStringLiteral("/ajax/token.php"),
                                                          {{QStringLiteral("adID"), QStringLiteral("89422")},
                                                           {QStringLiteral("sn"), QStringLiteral("37783")},
                                                           {QStringLiteral("device"), deviceId}}),
                                                 agent);
        const UnlockResponse response = co_await pending;
        // An answer without the marker counts as unavailable whatever its status code; only a
        // request that throws is a network failure.
        if (!bahamutTokenUnlocked(response.body)) {
            co_return result(service, UnlockStatus::unavailable);
        }
    } catch (...) {
        co_return failedResult(service, UnlockReason::network);
    }
    std::optional<QString> region;
    try {
        Task<UnlockResponse> pending = http->get(endpoint(endpoints.bahamut, QStringLiteral("/")), agent);
        const UnlockResponse response = co_await pending;
        region = bahamutRegion(response.body);
    } catch (...) {
        // The region is optional.
    }
    co_return result(service, UnlockStatus::available, region);
}

// The run.

namespace {

using CheckFn = Task<UnlockResult> (*)(UnlockHttpPtr, UnlockEndpoints);

// Failures of the check are turned into results here, so one failing service does not end the wait
// for the others in runUnlockChecks(). http, endpoints and the callbacks are copies that live as
// long as the task.
Task<void> runOne(UnlockService service, CheckFn check, UnlockHttpPtr http, UnlockEndpoints endpoints,
                  std::function<void(const UnlockResult &)> onResult, std::function<bool()> isStale)
{
    UnlockResult outcome;
    try {
        Task<UnlockResult> running = check(http, endpoints);
        const QString what = QStringLiteral("unlock ") + toName(service);
        // The limit covers the whole check with all its requests, not each request, so a long
        // chain such as the Disney+ one has to fit into it as well.
        Task<UnlockResult> bounded = withTimeout(std::move(running), unlockCheckLimit, what);
        outcome = co_await bounded;
    } catch (const TimeoutException &) {
        // This handler must stand before the catch-all, which would otherwise report the limit as
        // a network failure.
        outcome = failedResult(service, UnlockReason::timeout);
    } catch (...) {
        outcome = failedResult(service, UnlockReason::network);
    }
    // Asked after the check has ended, because the run may have been replaced while it was
    // waiting. A stale outcome is dropped without a log line or a callback.
    if (isStale && isStale()) {
        co_return;
    }
    logger.info(QStringLiteral("unlock ") + toName(service) + QStringLiteral(": ") + toName(outcome.status));
    if (onResult) {
        runGuarded(QStringLiteral("unlock result"), [&] { onResult(outcome); });
    }
}

} // namespace

Task<void> runUnlockChecks(UnlockHttpPtr http, std::function<void(const UnlockResult &)> onResult,
                           std::function<bool()> isStale, UnlockEndpoints endpoints)
{
    // The size comes from unlockServiceCount, so a service left out of the table would leave an
    // entry with a null function pointer, which runOne() would then call.
    static const std::array<std::pair<UnlockService, CheckFn>, unlockServiceCount> checks{{
        {UnlockService::netflix, &checkNetflix},
        {UnlockService::disneyPlus, &checkDisneyPlus},
        {UnlockService::youtubePremium, &checkYoutubePremium},
        {UnlockService::chatgpt, &checkChatgpt},
        {UnlockService::claude, &checkClaude},
        {UnlockService::gemini, &checkGemini},
        {UnlockService::tiktok, &checkTiktok},
        {UnlockService::primeVideo, &checkPrimeVideo},
        {UnlockService::spotify, &checkSpotify},
        {UnlockService::bilibiliHkMcTw, &checkBilibiliHkMcTw},
        {UnlockService::bahamutAnime, &checkBahamut},
    }};
    std::vector<Task<void>> running;
    running.reserve(checks.size());
    // The tasks are all created before the first wait, so results reach the callback as the checks
    // finish, not in the order of the table.
    for (const auto &[service, check] : checks) {
        running.push_back(runOne(service, check, http, endpoints, onResult, isStale));
    }
    // Waiting in table order delays no result, since each task reports for itself. The loop only
    // keeps this task from finishing before the last check has, so the whole run takes about as
    // long as its slowest check.
    for (Task<void> &task : running) {
        co_await task;
    }
}

} // namespace vesk::account
