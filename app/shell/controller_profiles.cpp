// AppController: applying, updating, adding and deleting profiles, install-config links and the automatic
// re-import of a subscription that no longer reads.

#include "shell/controller.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/function.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "shell/controller_internal.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/histories.h"
#include "state/tray_state.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <optional>

namespace vesk {

using controller_internal::errorText;
using controller_internal::isFormatError;
using models::Profile;

namespace {

// An exception_ptr can only be asked for its type by rethrowing it. The pointer must not be null:
// rethrowing a null one is undefined behaviour.
bool isTimeoutError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// A link without its query and fragment, where subscription tokens travel.
QString withoutQuery(const QString &url)
{
    // The user name and password go as well: user:pw@host/a?t=1#x keeps host/a. The path stays.
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// Text that does not parse has an empty scheme and so counts as not https.
bool isHttps(const QString &url)
{
    return QUrl(url.trimmed()).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The link as the user sees it before agreeing: the host in full, so that they can tell whose it is, and the
// path tokens and query values masked as in the log.
QString shownLink(const QString &url)
{
    const QUrl parsed(url.trimmed());
    const QString masked = maskUrl(url.trimmed());
    const QString prefix = parsed.scheme() + QStringLiteral("://");
    // Without a host, or when the masked text does not begin with the same scheme, there is no
    // place to put the full host, so the masked text is returned whole.
    if (parsed.host().isEmpty() || !masked.startsWith(prefix)) {
        return masked;
    }
    qsizetype end = prefix.size();
    // An IPv6 host stands in brackets and has colons of its own, which would stop the loop below
    // too early. If the closing bracket is missing, all the rest counts as host.
    if (end < masked.size() && masked.at(end) == QLatin1Char('[')) {
        end = masked.indexOf(QLatin1Char(']'), end);
        end = end < 0 ? masked.size() : end + 1;
    }
    while (end < masked.size() && masked.at(end) != QLatin1Char(':') && masked.at(end) != QLatin1Char('/') &&
           masked.at(end) != QLatin1Char('?')) {
        ++end;
    }
    // The encoded form shows an international host name in its ASCII spelling, so that letters
    // which merely look like Latin ones can be told apart.
    return prefix + parsed.host(QUrl::FullyEncoded) + masked.mid(end);
}

} // namespace

// The silence argument has no effect here. The IP check is queued whenever applyProfileInner
// returns, which includes format errors and timeouts it has dealt with; an exception that it
// rethrows skips the check.
Task<void> AppController::applyProfile(bool silence)
{
    Q_UNUSED(silence);
    co_await applyProfileInner();
    addCheckIpNumDebounce();
}

// Sets the core up, then reads groups and providers back from it, and sorts a failure into three
// kinds. A format error starts a re-import, a timeout shows a message on the board, and anything
// else goes to the caller: initCore logs it, applyProfileInBackgroundTask tells the user.
Task<void> AppController::applyProfileInner()
{
    // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt with
    // after the block. Other methods here use the same pattern.
    std::exception_ptr failure;
    try {
        co_await setupClashConfigInner();
        co_await updateGroups();
        co_await updateProviders();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (isFormatError(failure)) {
        log(QStringLiteral("[apply-profile] decrypt failed: ") + errorText(failure) +
            QStringLiteral(" — attempting auto re-import"));
        // The result only decides about a log line. Callers see a normal return even if no attempt
        // worked.
        if (!co_await tryAutoReimportSubscription()) {
            log(QStringLiteral("[apply-profile] auto-recover failed, silent — background guards still running"));
        }
        co_return;
    }
    if (isTimeoutError(failure)) {
        log(QStringLiteral("[apply-profile] IPC timeout: ") + errorText(failure));
        if (hooks.showBoardError) {
            hooks.showBoardError(text(&AppLocalizations::ipcTimeoutRestart));
        }
        co_return;
    }
    log(QStringLiteral("[apply-profile] unexpected error: ") + errorText(failure) + QStringLiteral("\n"));
    std::rethrow_exception(failure);
}

void AppController::applyProfileDebounce(bool silence)
{
    debouncer().call(FunctionTag::applyProfile, [this, silence]() { return applyProfileInBackgroundTask(silence); });
}

void AppController::applyProfileInBackground(bool silence)
{
    launch(QStringLiteral("applyProfileInBackground"), applyProfileInBackgroundTask(silence));
}

// The body shared by applyProfileDebounce and applyProfileInBackground. Nobody awaits it for a
// result, so it catches failures itself and hands them to tellSetupFailure. Without a current
// profile there is nothing to apply.
Task<void> AppController::applyProfileInBackgroundTask(bool silence)
{
    if (!currentProfile()) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await applyProfile(silence);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await tellSetupFailure(QStringLiteral("apply-profile"), failure);
    }
}

// The result has the form length:sha256 in hex. An empty result means unknown, not unchanged, and
// updateProfile then applies the profile.
Task<std::optional<QString>> AppController::profileFingerprint(QString id) const
{
    if (!hooks.readProfileText) {
        co_return std::nullopt;
    }
    std::optional<QString> content;
    try {
        Task<std::optional<QString>> reading = hooks.readProfileText(id);
        content = co_await reading;
    } catch (...) {
        // An unreadable file has no fingerprint, so the update restarts the core rather than skip it.
        co_return std::nullopt;
    }
    // An empty file is treated like a missing one; otherwise two empty reads would compare as
    // equal content.
    if (!content || content->isEmpty()) {
        co_return std::nullopt;
    }
    const QByteArray digest = QCryptographicHash::hash(content->toUtf8(), QCryptographicHash::Sha256).toHex();
    co_return QString::number(content->size()) + QLatin1Char(':') + QString::fromLatin1(digest);
}

// Downloads one subscription and applies it only if it is the current profile and its text has
// changed. The first fingerprint must be taken before the download, because the second one reads
// the same id again.
Task<void> AppController::updateProfile(Profile profile)
{
    Task<std::optional<QString>> fingerprinting = profileFingerprint(profile.id);
    const std::optional<QString> before = co_await fingerprinting;
    if (!hooks.profileUpdate) {
        throw std::runtime_error("no subscription downloader installed");
    }
    const std::optional<Profile> downloaded = co_await hooks.profileUpdate(profile);
    // An empty download result, or a profile deleted in the meantime, ends the update here with
    // nothing applied.
    if (!downloaded || !commitUpdatedProfile(*downloaded)) {
        co_return;
    }
    // Read after the download, because the user may have switched profiles while it ran; a profile
    // that is not current has no effect on the core.
    if (ref.read(currentProfileIdProvider) != profile.id) {
        co_return;
    }
    Task<std::optional<QString>> refingerprinting = profileFingerprint(profile.id);
    const std::optional<QString> after = co_await refingerprinting;
    // Both fingerprints must be known and equal to skip the restart. If the first read failed,
    // before is empty and the profile is applied.
    if (before && after && *before == *after) {
        log(QStringLiteral("[updateProfile] 订阅内容未变(fp=") + *after + QStringLiteral("),跳过重启内核"));
        co_return;
    }
    // Debounced, so that several updates in quick succession do not each restart the core.
    applyProfileDebounce(true);
}

// Copies just the downloaded fields onto the profile as it is stored now. Storing the whole of
// updated would undo changes the user made to other fields during the download. Returns false if
// the id is no longer in the list.
bool AppController::commitUpdatedProfile(const Profile &updated)
{
    std::optional<Profile> stored;
    for (const Profile &p : ref.read(profilesProvider)) {
        if (p.id == updated.id) {
            stored = p;
            break;
        }
    }
    if (!stored) {
        log(QStringLiteral("[updateProfile] 下载期间 profile 已被删除(登出/重新导入),丢弃本次结果"));
        // The download may have written the file again after the deletion had removed it, so it is
        // removed once more, this time without the providers folder.
        launch(QStringLiteral("remove the file of a deleted profile"), removeFilesOnceUnreferenced(updated.id, false));
        return false;
    }
    Profile next = *stored;
    next.url = updated.url;
    next.label = updated.label;
    next.subscriptionInfo = updated.subscriptionInfo;
    next.lastUpdateDate = updated.lastUpdateDate;
    next.isUpdating = false;
    setProfile(next);
    return true;
}

void AppController::setProfile(const Profile &profile)
{
    storeProfile(profile);
}

Task<void> AppController::autoUpdateProfiles()
{
    co_await autoUpdateFlight.run([this]() { return autoUpdateProfilesInner(); });
}

// Goes through the profiles one at a time, over a copy of the list, since the stored list may
// change while an update is awaited.
Task<void> AppController::autoUpdateProfilesInner()
{
    const QList<Profile> profiles = ref.read(profilesProvider);
    for (const Profile &profile : profiles) {
        if (!profile.autoUpdate) {
            continue;
        }
        // A profile without a date is due at once. Otherwise the due time must have passed:
        // updated at 10:00 with a duration of one hour, it is skipped at exactly 11:00 and taken
        // after that.
        if (profile.lastUpdateDate) {
            const QDateTime due = profile.lastUpdateDate->addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
            if (!(due < Clock::instance().now())) {
                continue;
            }
        }
        if (profile.url.isEmpty()) {
            continue;
        }
        std::exception_ptr failure;
        try {
            // The limit holds for each profile separately, and a failure is logged below, so one
            // slow or broken subscription does not keep the others from being updated.
            co_await withTimeout(updateProfile(profile), kProfileUpdateLimit, QStringLiteral("updateProfile"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log(QStringLiteral("[autoUpdateProfiles] ") + profile.id + QStringLiteral(": ") + errorText(failure));
        }
    }
}

// Takes the profile out of the list, picks a new current one and leaves the files to a launched
// task, so the caller does not wait for the disk.
Task<void> AppController::deleteProfile(QString id)
{
    // Asked before the list changes, as the answer decides whether a new current profile has to be
    // chosen.
    const bool wasCurrent = ref.read(currentProfileIdProvider) == id;
    ref.read(profilesProvider.notifier()).deleteProfileById(id);
    // The new current profile is chosen before the files go: the save that comes first in clearEffect stores it.
    bool disconnect = false;
    if (wasCurrent) {
        const QList<Profile> &left = ref.read(profilesProvider);
        // The first remaining profile becomes current. Only when the last one has gone is the
        // current id emptied and the connection ended.
        ref.read(currentProfileIdProvider.notifier())
            .setValue(left.isEmpty() ? std::nullopt : std::optional<QString>(left.first().id));
        disconnect = left.isEmpty();
    }
    launch(QStringLiteral("clearEffect"), clearEffect(id));
    if (disconnect) {
        launch(QStringLiteral("disconnect after deleting the last profile"), updateStatus(false));
    }
    co_return;
}

Task<void> AppController::clearEffect(QString id)
{
    if (hooks.removeFavorites) {
        co_await hooks.removeFavorites(id);
    }
    co_await removeFilesOnceUnreferenced(std::move(id), true);
}

// withProviders chooses between deleting the profile's file alone and deleting what belongs to its
// providers too. If the hook for that choice is missing, the method returns before it saves
// anything.
Task<void> AppController::removeFilesOnceUnreferenced(QString id, bool withProviders)
{
    const auto remove = withProviders ? hooks.deleteProfileFiles : hooks.deleteProfileFile;
    if (!remove) {
        co_return;
    }
    // The stored preferences must stop naming the profile before its file goes: a client killed in between would
    // otherwise start on a current profile whose file is gone. Until they are saved the file stays, and the next
    // start removes it once nothing names it.
    bool saved = true;
    // With no saveConfig hook, saved keeps its value true and the removal goes ahead. An exception
    // and a false result both keep the files.
    if (hooks.saveConfig) {
        try {
            saved = co_await hooks.saveConfig(state.config());
        } catch (...) {
            saved = false;
        }
    }
    if (!saved) {
        log(QStringLiteral("[clearEffect] preferences not saved, the files of ") + id + QStringLiteral(" stay"));
        co_return;
    }
    if (models::getProfile(state.config().profiles, id)) {
        // Added again while the preferences were saved.
        co_return;
    }
    // Holds copies of the hook and the id and nothing of the controller, because with providers it
    // runs on a worker thread.
    const auto removeNow = [remove, id] {
        try {
            remove(id);
        } catch (...) {
            // The profile is gone from the list already; a file left behind is removed at the next start.
        }
    };
    if (!withProviders) {
        removeNow();
        co_return;
    }
    // The providers folder may be large: a worker removes it. A named future, not a temporary inside co_await:
    // g++ 12 destroys such a temporary twice.
    auto removing = QtConcurrent::run(removeNow);
    co_await removing;
}

void AppController::handleChangeProfile()
{
    // During an import the whole reaction is skipped, the clearing of caches included.
    if (isApplyingImport) {
        return;
    }
    // Delays, logs, requests and cached heights belong to the previous profile. They are emptied
    // without waiting for the new one to be applied.
    ref.read(delayDataSourceProvider.notifier()).setValue(models::DelayMap{});
    applyProfileInBackground(false);
    ref.read(logsProvider.notifier()).setValue(FixedList<models::Log>(500));
    ref.read(requestsProvider.notifier()).setValue(FixedList<models::Connection>(500));
    state.cacheHeightMap.clear();
}

// Without a rule the dialog adds one; with a rule it receives that rule's id and value for
// editing. The result goes into profileOverrideStateProvider and is not saved here.
Task<void> AppController::handleAddOrUpdate(std::optional<models::Rule> rule)
{
    const models::ProfileOverrideStateModel current = ref.read(profileOverrideStateProvider);
    QVariantMap properties;
    if (current.snippet) {
        properties.insert(QStringLiteral("snippet"), QString::fromStdString(current.snippet->toJson().dump()));
    }
    if (rule) {
        properties.insert(QStringLiteral("ruleId"), rule->id);
        properties.insert(QStringLiteral("ruleValue"), rule->value);
    }
    const std::optional<QVariant> answer = co_await state.showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/AddRuleDialog.qml")), properties);
    if (!answer || !answer->isValid()) {
        co_return;
    }
    const QVariantMap map = answer->toMap();
    // A dismissed dialog and an answer without a value leave the override as it was.
    if (!map.contains(QStringLiteral("value"))) {
        co_return;
    }
    models::Rule chosen;
    chosen.id = map.value(QStringLiteral("id")).toString();
    chosen.value = map.value(QStringLiteral("value")).toString();
    // An answer without an id is a new rule, given as a line of text that fromLine turns into a
    // rule.
    if (chosen.id.isEmpty()) {
        chosen = models::Rule::fromLine(chosen.value);
    }
    ref.read(profileOverrideStateProvider.notifier()).updateState([&](const models::ProfileOverrideStateModel &s) {
        models::ProfileOverrideStateModel next = s;
        models::OverrideData data = next.overrideData.value_or(models::OverrideData{});
        data.rule = data.rule.updateRules([&](const QList<models::Rule> &rules) -> std::optional<QList<models::Rule>> {
            QList<models::Rule> out = rules;
            // A known id replaces the rule at its place, an unknown one goes to the front: with
            // rules a and b, an edited b gives a, b, while a new c gives c, a, b.
            for (models::Rule &r : out) {
                if (r.id == chosen.id) {
                    r = chosen;
                    return out;
                }
            }
            out.prepend(chosen);
            return out;
        });
        next.overrideData = data;
        return next;
    });
}

Task<void> AppController::addProfile(Profile profile)
{
    const QString id = profile.id;
    storeProfile(profile);
    // A new profile becomes current only if there is none yet; otherwise the user's choice stays.
    if (!ref.read(currentProfileIdProvider)) {
        ref.read(currentProfileIdProvider.notifier()).setValue(id);
    }
    co_return;
}

// Moves to the profiles page first, so the user is already there while the download runs. An empty
// download result adds nothing; a missing downloader throws, and that happens after the page has
// changed.
Task<void> AppController::addProfileFormURL(QString url)
{
    if (hooks.goBackToFirstRoute) {
        hooks.goBackToFirstRoute();
    }
    toPage();
    if (!hooks.profileUpdate) {
        throw std::runtime_error("no subscription downloader installed");
    }
    const std::optional<Profile> profile = co_await hooks.profileUpdate(Profile::normal(url));
    if (profile) {
        co_await addProfile(*profile);
    }
}

// Accepts a link only if it is https and its origin equals that of one of the known URLs.
bool AppController::isTrustedPushUrl(const QString &url) const
{
    const std::optional<QString> origin = urlOrigin(QUrl(url.trimmed()));
    // The subscription token travels in the link: never over plain http.
    if (!origin || !isHttps(url)) {
        return false;
    }
    // Another port on a panel's host is another server, which may be anyone's on a shared host.
    QSet<QString> trusted;
    if (hooks.trustedUrls) {
        for (const QString &known : hooks.trustedUrls()) {
            // A known URL that yields no origin is passed over. Without the trustedUrls hook the
            // set stays empty and no link is accepted.
            if (const std::optional<QString> knownOrigin = urlOrigin(QUrl(known.trimmed()))) {
                trusted.insert(*knownOrigin);
            }
        }
    }
    return trusted.contains(*origin);
}

void AppController::initLink()
{
    if (!hooks.listenLinks) {
        return;
    }
    // The listener may be called after the controller has gone, so it holds a weak reference and
    // drops the link in that case. DesktopShell's listenLinks does nothing before its start has
    // created the link manager, so initLink has to come after that.
    const std::weak_ptr<bool> life = alive;
    hooks.listenLinks([this, life](const QString &url) {
        if (life.expired()) {
            return;
        }
        launch(QStringLiteral("install-config link"), handleInstallConfigLink(url));
    });
}

// A link must pass isTrustedPushUrl and then be agreed to by the user before anything is
// downloaded. A refused link is only logged, without its query, and shows no message.
Task<void> AppController::handleInstallConfigLink(QString url)
{
    if (!isTrustedPushUrl(url)) {
        log((isHttps(url) ? QStringLiteral("deeplink install-config 拒绝:非自家面板 host ")
                          : QStringLiteral("deeplink install-config 拒绝:只接受 https 链接 ")) +
            withoutQuery(url));
        co_return;
    }
    const QString title = text(&AppLocalizations::add) + text(&AppLocalizations::profile);
    const QString message = text(&AppLocalizations::doYouWantToPass) + QStringLiteral(" ") + shownLink(url) +
                            QStringLiteral(" ") + text(&AppLocalizations::create) + text(&AppLocalizations::profile);
    const std::optional<bool> confirmed = co_await state.showMessage(message, title);
    // Closing the message without an answer counts as no.
    if (confirmed == true) {
        co_await addProfileFormURL(url);
    }
}

void AppController::toPage()
{
    ref.read(currentPageLabelProvider.notifier()).setValue(models::PageLabel::profiles);
}

Task<void> AppController::updateProviders()
{
    const QList<models::ExternalProvider> providers = co_await core->getExternalProviders();
    ref.read(providersProvider.notifier()).setValue(providers);
}

void AppController::setupClashConfigDebounce()
{
    // A waiting updateClashConfig is dropped, because the full setup queued next takes its place.
    debouncer().cancel(FunctionTag::updateClashConfig);
    debouncer().call(FunctionTag::setupClashConfig, [this]() -> Task<void> {
        std::exception_ptr failure;
        try {
            co_await setupClashConfig();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await tellSetupFailure(QStringLiteral("setup-debounce"), failure);
        }
    });
}

// Fetches the subscription again and repeats the three steps of applyProfileInner, up to
// kReimportAttempts times. Returns true at the first attempt that gets through all of them.
Task<bool> AppController::tryAutoReimportSubscription()
{
    // Seconds to wait before each attempt: the first starts at once, the second after 5, the third
    // after 15 more, so 20 seconds of waiting at most. If kReimportAttempts grows, add values
    // here: missing ones would be 0, which means no wait.
    static constexpr std::array<int, kReimportAttempts> waits{0, 5, 15};
    for (int n = 1; n <= kReimportAttempts; ++n) {
        if (waits[n - 1] > 0) {
            co_await sleepFor(std::chrono::seconds(waits[n - 1]));
        }
        // Asked anew in each round, because the URL may arrive during the waits. A round without a
        // URL still uses up an attempt.
        const std::optional<QString> url = hooks.subscribeUrl ? hooks.subscribeUrl() : std::nullopt;
        if (!url || url->isEmpty()) {
            log(QStringLiteral("[apply-profile] subscribeUrl 尚未就绪(尝试 ") + QString::number(n) +
                QStringLiteral("/") + QString::number(kReimportAttempts) + QStringLiteral("),等待 provider 填充"));
            continue;
        }
        log(QStringLiteral("[apply-profile] auto re-import attempt ") + QString::number(n) + QStringLiteral("/") +
            QString::number(kReimportAttempts));
        bool done = false;
        try {
            if (hooks.importSubscription) {
                co_await hooks.importSubscription(*url);
            }
            // The steps are called directly and not through applyProfileInner, which would answer
            // another format error by starting this method again from within itself.
            co_await setupClashConfigInner();
            co_await updateGroups();
            co_await updateProviders();
            done = true;
        } catch (...) {
            log(QStringLiteral("[apply-profile] auto re-import attempt ") + QString::number(n) +
                QStringLiteral(" failed: ") + errorText(std::current_exception()));
        }
        if (done) {
            log(QStringLiteral("[apply-profile] ✅ auto re-import successful (attempt ") + QString::number(n) +
                QStringLiteral(")"));
            co_return true;
        }
    }
    log(QStringLiteral("[apply-profile] ❌ auto re-import 3 attempts all failed"));
    co_return false;
}

} // namespace vesk
