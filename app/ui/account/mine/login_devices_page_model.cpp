/*
 * Loads the account's active sessions, works out which one is this client's, and turns them into
 * rows with a short device name, a masked address and local times. Loading fetches the sessions,
 * then the install id, marks and caps the list, and publishes it with one change signal. Signing a
 * device out looks its row up in that list, tracks the id while the request runs, and removes the
 * row once the panel confirms. Both tasks hold a copy of the `alive` flag and drop their result if
 * the page has gone.
 */
#include "ui/account/mine/login_devices_page_model.h"

#include "account/services/device_label.h"
#include "boardsdk/api/interfaces/user_api.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "common/display_caps.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

#include <QRegularExpression>

#include <algorithm>
#include <QVariantMap>

namespace vesk::account {

namespace {

const FileLogger devicesLogger(QStringLiteral("login_devices_page"));

std::optional<QDateTime> activityTime(const boardsdk::ActiveSession &session)
{
    // The last use counts before the sign-in time; with neither, the session has no time and loses
    // to one that has.
    return session.lastUsedAt ? session.lastUsedAt : session.loginAt;
}

QString formatSessionTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// What an agent that set none sends: Qt Network's default, or the panel SDK's own fallback.
bool isHttpLibraryDefault(const QString &lower)
{
    // Expects lower-cased, trimmed text. The first test is an equality, so a browser agent that
    // merely begins with "mozilla/5.0" does not match.
    return lower == u"mozilla/5.0" || lower.startsWith(QLatin1String("vesk-sdk")) ||
           lower.contains(QLatin1String("qtnetwork"));
}

} // namespace

QList<boardsdk::ActiveSession> markCurrentByInstallId(const QList<boardsdk::ActiveSession> &sessions,
                                                      const QString &installId)
{
    // Also true for an empty list. When the panel has marked every session, its own order is kept.
    const bool allKnown =
        std::all_of(sessions.begin(), sessions.end(), [](const auto &s) { return s.isCurrent.has_value(); });
    if (allKnown) {
        return sessions;
    }
    qsizetype picked = -1;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const boardsdk::ActiveSession &s = sessions[i];
        // Tests whether a mark exists, not its value: a session the panel marked as not current is
        // skipped too.
        if (s.isCurrent) {
            continue;
        }
        const std::optional<ParsedDeviceUa> parsed = parseVeskDeviceUa(s.ua.value_or(QString()));
        // An empty install id matches nothing; otherwise agents with an empty id would count as
        // this client.
        if (!parsed || installId.isEmpty() || parsed->installId != installId) {
            continue;
        }
        if (picked < 0) {
            picked = i;
            continue;
        }
        const std::optional<QDateTime> mine = activityTime(s);
        const std::optional<QDateTime> taken = activityTime(sessions[picked]);
        // Strictly later only, so a tie keeps the earlier row. With times none, 10:00 and 10:00 at
        // indexes 0, 1 and 2, the pick moves from 0 to 1 and stays there.
        if (mine && (!taken || *taken < *mine)) {
            picked = i;
        }
    }
    // Without a match the unmarked sessions stay unknown instead of becoming "not current", which
    // is what keeps the page's warning on.
    if (picked < 0) {
        return sessions;
    }
    QList<boardsdk::ActiveSession> current;
    QList<boardsdk::ActiveSession> others;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const boardsdk::ActiveSession &s = sessions[i];
        // Marks from the panel survive; only unknown ones are filled in. For A unknown, B unknown
        // and picked, C not current, the result is B, A, C.
        const boardsdk::ActiveSession marked = s.isCurrent ? s : s.withCurrent(i == picked);
        (marked.isCurrent.value_or(false) ? current : others).push_back(marked);
    }
    return current + others;
}

QString summarizeUserAgent(const QString &userAgent)
{
    // An own agent that carries neither label falls through to the general detection below.
    if (const std::optional<ParsedDeviceUa> own = parseVeskDeviceUa(userAgent);
        own && (own->deviceLabel || own->osLabel)) {
        QStringList parts;
        if (own->deviceLabel) {
            parts << *own->deviceLabel;
        }
        if (own->osLabel) {
            parts << *own->osLabel;
        }
        return parts.join(QStringLiteral(" · "));
    }
    const QString lower = userAgent.toLower();
    // Needs "ios" as a word of its own: "ios/17" matches, "kiosk" does not.
    static const QRegularExpression iosWord(QStringLiteral("(^|[^a-z])ios([^a-z]|$)"));
    QString system;
    // The order decides here: Android agents also name Linux, and iPhone agents contain "like Mac
    // OS X", so the narrower systems are tested first.
    if (lower.contains(QLatin1String("android"))) {
        system = QStringLiteral("Android");
    } else if (lower.contains(QLatin1String("iphone")) || lower.contains(QLatin1String("ipad")) ||
               iosWord.match(lower).hasMatch()) {
        system = QStringLiteral("iOS");
    } else if (lower.contains(QLatin1String("mac os")) || lower.contains(QLatin1String("macintosh")) ||
               lower.contains(QLatin1String("darwin"))) {
        system = QStringLiteral("macOS");
    } else if (lower.contains(QLatin1String("windows"))) {
        system = QStringLiteral("Windows");
    } else if (lower.contains(QLatin1String("linux"))) {
        system = QStringLiteral("Linux");
    }
    QString program;
    // Edge agents also contain "chrome/" and "safari/", and Chrome agents contain "safari/", so
    // Safari has to come after both.
    if (isHttpLibraryDefault(lower.trimmed())) {
        program = QStringLiteral("App");
    } else if (lower.contains(QLatin1String("edg/"))) {
        program = QStringLiteral("Edge");
    } else if (lower.contains(QLatin1String("chrome/")) && !lower.contains(QLatin1String("chromium"))) {
        program = QStringLiteral("Chrome");
    } else if (lower.contains(QLatin1String("firefox/"))) {
        program = QStringLiteral("Firefox");
    } else if (lower.contains(QLatin1String("safari/"))) {
        program = QStringLiteral("Safari");
    } else if (lower.contains(QLatin1String("telegram"))) {
        program = QStringLiteral("Telegram");
    }
    QStringList found;
    for (const QString &part : {system, program}) {
        if (!part.isEmpty()) {
            found << part;
        }
    }
    if (!found.isEmpty()) {
        return found.join(QStringLiteral(" · "));
    }
    const QString trimmed = userAgent.trimmed();
    // A cut text is 41 characters long, the ellipsis included.
    return trimmed.size() <= 40 ? trimmed : trimmed.left(40) + QStringLiteral("…");
}

std::optional<QString> maskIpForDisplay(const std::optional<QString> &address)
{
    if (!address || address->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Not anchored, so an IPv4 address inside longer text is masked in place and the text around
    // it stays.
    static const QRegularExpression ipv4(QStringLiteral(R"((\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3})"));
    if (ipv4.match(*address).hasMatch()) {
        QString out = *address;
        out.replace(ipv4, QStringLiteral("\\1.\\2.*.*"));
        return out;
    }
    if (!address->contains(u':')) {
        return address->trimmed();
    }
    QString v6 = *address;
    v6.remove(u'[').remove(u']');
    // The zone goes before the character check, which a suffix such as "%eth0" would fail.
    if (const qsizetype zone = v6.indexOf(u'%'); zone >= 0) {
        v6.truncate(zone);
    }
    static const QRegularExpression hexAndColons(QStringLiteral("^[0-9A-Fa-f:]*$"));
    if (!hexAndColons.match(v6).hasMatch()) {
        return QStringLiteral("*");
    }
    // Empty pieces are skipped, so "fe80::1" gives "fe80:1:*" although the 1 is its last group;
    // "::1" gives "1:*", and "::" has no pieces and gives "*".
    const QStringList pieces = v6.split(u':', Qt::SkipEmptyParts).mid(0, 2);
    return pieces.isEmpty() ? QStringLiteral("*") : pieces.join(u':') + QStringLiteral(":*");
}

LoginDevicesPageModel::LoginDevicesPageModel(QObject *parent)
    : LoginDevicesPageModel(installedMineServices(), parent)
{
}

LoginDevicesPageModel::LoginDevicesPageModel(MineServices s, QObject *parent) : QObject(parent), services(std::move(s))
{
}

LoginDevicesPageModel::~LoginDevicesPageModel()
{
    *alive = false;
}

QString LoginDevicesPageModel::view() const
{
    // A loaded list wins over both flags, so the rows stay visible during a reload and after a
    // failed one. Before the first load `busy` starts as true, which gives "loading".
    if (list) {
        return QStringLiteral("list");
    }
    return busy || !failed ? QStringLiteral("loading") : QStringLiteral("error");
}

bool LoginDevicesPageModel::unknownCurrentWarning() const
{
    // After marking, unknown rows remain only when no session matched the install id.
    return list && std::any_of(list->begin(), list->end(), [](const auto &s) { return !s.isCurrent.has_value(); });
}

bool LoginDevicesPageModel::kickDelayNote() const
{
    return list && !list->isEmpty() && services.features().isV2boardFamily();
}

QString LoginDevicesPageModel::titleOf(const boardsdk::ActiveSession &session) const
{
    const QString ua = session.ua.value_or(QString()).trimmed();
    if (!ua.isEmpty()) {
        return summarizeUserAgent(ua);
    }
    // Without an agent, the v2board family gets a generic name and other panels a label built from
    // the session id.
    return services.features().isV2boardFamily() ? appLocalizations().mineSessionUnknownDevice()
                                                 : appLocalizations().mineSessionLabel(session.id);
}

QString LoginDevicesPageModel::subtitleOf(const boardsdk::ActiveSession &session)
{
    QStringList lines;
    if (const std::optional<QString> ip = maskIpForDisplay(session.ip)) {
        lines << *ip;
    }
    if (session.lastUsedAt) {
        lines << appLocalizations().mineSessionLastActive(formatSessionTime(*session.lastUsedAt));
    }
    if (session.loginAt) {
        lines << appLocalizations().mineSessionLoginAt(formatSessionTime(*session.loginAt));
    }
    return lines.join(u'\n');
}

QVariantList LoginDevicesPageModel::sessionsForQml() const
{
    QVariantList out;
    if (!list) {
        return out;
    }
    for (const boardsdk::ActiveSession &s : *list) {
        // Capped before its lines are counted, so the count fits the text the row receives: two
        // line breaks give 3, an empty subtitle 0.
        const QString subtitle = display::capLine(subtitleOf(s));
        out.append(QVariantMap{
            {QStringLiteral("id"), s.id},
            {QStringLiteral("title"), display::capLine(titleOf(s))},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("lines"), subtitle.isEmpty() ? 0 : subtitle.count(u'\n') + 1},
            {QStringLiteral("current"), s.isCurrent.value_or(false)},
            {QStringLiteral("unknown"), !s.isCurrent.has_value()},
            {QStringLiteral("kicking"), kicking.contains(s.id)},
        });
    }
    return out;
}

void LoginDevicesPageModel::reload()
{
    launch(QStringLiteral("login devices"), load());
}

Task<void> LoginDevicesPageModel::load()
{
    const std::shared_ptr<bool> shown = alive;
    busy = true;
    failed = false;
    emit changed();
    // Stays empty when any step below throws; that is how the end of the method tells failure from
    // an empty list.
    std::optional<QList<boardsdk::ActiveSession>> loaded;
    try {
        const MineServices s = services;
        co_await s.ensureSdk();
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        const QList<boardsdk::ActiveSession> sessions = co_await api->getActiveSessions();
        const QString id = co_await s.installId();
        // Marking comes before the cap, so a session picked by install id has already moved to the
        // front when surplus rows are cut.
        loaded = markCurrentByInstallId(sessions, id);
        if (display::capRows(*loaded)) {
            // `sessions` is the uncut answer, so the total logged is the panel's full count.
            devicesLogger.warning(QStringLiteral("[登录设备] 会话过多，只显示前 %1 个（共 %2 个）")
                                      .arg(display::kMaxRows)
                                      .arg(sessions.size()));
        }
    } catch (...) {
        if (*shown) {
            devicesLogger.warning(QStringLiteral("[登录设备] 加载失败: ") + scrubForLog(describeError(std::current_exception())));
        }
    }
    if (!*shown) {
        co_return;
    }
    busy = false;
    // On failure `list` is left alone: rows from an earlier load stay, and the error view appears
    // only if there were none.
    if (loaded) {
        list = std::move(loaded);
    } else {
        failed = true;
    }
    emit changed();
}

// The pointer leads into `list` and is valid only until the list changes, so it must not be kept
// across a wait.
const boardsdk::ActiveSession *LoginDevicesPageModel::find(const QString &id) const
{
    if (!list) {
        return nullptr;
    }
    for (const boardsdk::ActiveSession &s : *list) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

QString LoginDevicesPageModel::kickConfirmBody(const QString &id) const
{
    QString body = appLocalizations().mineSessionKickConfirmBody();
    // True only for a row whose mark is missing; a row known to be another device gets the plain
    // body.
    if (const boardsdk::ActiveSession *s = find(id); s && !s->isCurrent) {
        body += QStringLiteral("\n\n") + appLocalizations().mineSessionUnknownCurrentWarning();
    }
    return body;
}

void LoginDevicesPageModel::kick(const QString &id)
{
    launch(QStringLiteral("sign out device"), kickNow(id));
}

// The id is taken by value because the coroutine needs it after its waits, when a caller's
// reference could be gone.
Task<void> LoginDevicesPageModel::kickNow(QString id)
{
    const boardsdk::ActiveSession *session = find(id);
    // This client's own session is never signed out from here, and a row already on its way out waits.
    if (!session || session->isCurrent.value_or(false) || kicking.contains(id)) {
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    // The notices outlive the page; they are taken before the first wait.
    const MineServices s = services;
    // Recorded before the first wait, so a second request for the same row returns at the check
    // above and the row shows as being signed out.
    kicking.insert(id);
    emit changed();
    // Has a value whenever `failure` is unset, which is what allows the dereference further down.
    std::optional<bool> removed;
    std::exception_ptr failure;
    try {
        co_await s.ensureSdk();
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        removed = co_await api->removeActiveSession(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*shown) {
        co_return;
    }
    if (failure) {
        const std::optional<QString> message = minePanelMessage(failure);
        s.notify(MineNotice::error, message ? appLocalizations().mineSessionKickFailed() + QStringLiteral(": ") + *message
                                            : appLocalizations().mineSessionKickFailed());
    } else if (*removed) {
        s.notify(MineNotice::success, appLocalizations().mineSessionKickSuccess());
        // `list` still holds a value here, since a load replaces it but never clears it. Matching
        // by id also works if a reload swapped the rows meanwhile; an id no longer present removes
        // nothing.
        list->removeIf([&](const boardsdk::ActiveSession &x) { return x.id == id; });
    } else {
        s.notify(MineNotice::error, appLocalizations().mineSessionKickFailed());
    }
    // Reached after success, refusal and error alike, so a row that could not be signed out can be
    // tried again.
    kicking.remove(id);
    emit changed();
}

} // namespace vesk::account
