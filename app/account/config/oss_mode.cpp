/*
 * Chooses between two sets of remote-configuration sources, mode 0 from the settings file and mode
 * 1 from the alternate list, and moves the running client between them. OssModeStore keeps the
 * mode, an unfinished registration and the last known dual toggle across runs. OssModeManager asks
 * the routing backend which mode an address belongs to and falls back on those values when the
 * lookup fails. The resolve methods return an answer without switching; switchTo rebuilds the
 * board configuration and tries to roll back when that fails.
 */
#include "account/config/oss_mode.h"

#include "account/common/board_decrypt_helper.h"
#include "account/config/board_config.h"
#include "account/config/remote_config_manager.h"
#include "account/services/supabase_service.h"
#include "common/constant.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "platform/secure_store.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/global_state.h"
#include "state/preferences.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger ossLogger(QStringLiteral("oss_mode_manager"));

// A hook takes the place of the built-in list, and its exceptions reach the caller; only a failure
// of the built-in list is turned into an empty one.
QStringList alternateSourcesOf(const OssModeHooks &hooks)
{
    if (hooks.alternateSources)
        return hooks.alternateSources();
    try {
        return deobfuscateOssUrls();
    } catch (...) {
        // An unreadable built-in list is no list.
        return {};
    }
}

QString alternateKeyOf(const OssModeHooks &hooks)
{
    return hooks.alternateKey ? hooks.alternateKey() : QString::fromUtf8(builtinAltXorKey());
}

} // namespace

// ---- OssModeStore

OssModeStore::OssModeStore(PreferencesStore *preferences, platform::SecureStore *secure)
    : preferencesOverride(preferences), secureOverride(secure)
{
}

// The result can be null, so each user tests it: reads then give their default and writes do
// nothing.
PreferencesStore *OssModeStore::prefs() const
{
    return preferencesOverride ? preferencesOverride : Preferences::instance().store();
}

platform::SecureStore &OssModeStore::secure() const
{
    return secureOverride ? *secureOverride : platform::SecureStore::instance();
}

int OssModeStore::getOssMode() const
{
    const auto *p = prefs();
    const auto value = p ? p->getInt(QString::fromLatin1(modeKey)) : std::nullopt;
    // An absent value, or one other than 1, counts as mode 0.
    return value && *value == 1 ? 1 : 0;
}

bool OssModeStore::setOssMode(int value)
{
    if (value != 0 && value != 1)
        return false;
    auto *p = prefs();
    return p && p->setInt(QString::fromLatin1(modeKey), value);
}

void OssModeStore::clearOssMode()
{
    if (auto *p = prefs())
        p->remove(QString::fromLatin1(modeKey));
}

// Reads a record such as {"e": "x", "v": 1}. Text that is no JSON object, an empty "e", or a "v"
// whose integer part is neither 0 nor 1 gives nothing: 1.9 is taken as 1, 2 is rejected.
std::optional<OssModeStore::PendingSync> OssModeStore::parsePending(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto decoded = json::parse(text);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const auto e = decoded->find("e");
    const auto v = decoded->find("v");
    if (e == decoded->end() || !e->is_string() || e->get<std::string>().empty() || v == decoded->end() ||
        !v->is_number())
        return std::nullopt;
    // A number counts by its integer part, as the record's readers have always taken it.
    const double number = std::trunc(v->get<double>());
    if (number != 0.0 && number != 1.0)
        return std::nullopt;
    return PendingSync{QString::fromStdString(e->get<std::string>()), qint64(number)};
}

std::optional<OssModeStore::PendingSync> OssModeStore::getPendingOssSync()
{
    const QString key = QString::fromLatin1(pendingSyncKey);
    // Earlier versions kept the address in the preferences: move it out first.
    if (auto *p = prefs(); p && p->contains(key)) {
        // The old entry is removed even when it cannot be parsed, so the move is not tried again
        // on each call. If the secure store refuses the record, setPendingOssSync keeps it in
        // unsaved, where the code below finds it.
        const auto legacy = parsePending(p->getString(key).value_or(QString()));
        if (legacy)
            setPendingOssSync(legacy->email, legacy->mode);
        p->remove(key);
    }
    // The in-memory record comes first: it exists because a later write was refused, and the
    // secure store may still hold an earlier one.
    if (unsaved)
        return unsaved;
    const auto stored = secure().read(key);
    if (!stored || !*stored)
        return std::nullopt;
    return parsePending(**stored);
}

void OssModeStore::setPendingOssSync(const QString &email, qint64 value)
{
    if (email.isEmpty() || (value != 0 && value != 1))
        return;
    Json record = Json::object();
    record["e"] = email.toStdString();
    record["v"] = value;
    if (secure().write(QString::fromLatin1(pendingSyncKey), QString::fromUtf8(json::dump(record)))) {
        // A leftover in-memory record would hide the one just written from getPendingOssSync.
        unsaved.reset();
    } else {
        ossLogger.warning(QStringLiteral("Pending registration kept for this run only: the secure store refused it"));
        unsaved = PendingSync{email, value};
    }
}

void OssModeStore::clearPendingOssSync()
{
    // The record can be in memory, in the secure store or still in the preferences. All three are
    // cleared, or getPendingOssSync could bring it back.
    unsaved.reset();
    (void)secure().remove(QString::fromLatin1(pendingSyncKey));
    if (auto *p = prefs())
        p->remove(QString::fromLatin1(pendingSyncKey));
}

// Has three outcomes: on, off, and nothing for an absent or unexpected text. degradedResult relies
// on telling off from unknown.
std::optional<bool> OssModeStore::getCachedDualToggle() const
{
    const auto *p = prefs();
    const auto text = p ? p->getString(QString::fromLatin1(dualToggleKey)) : std::nullopt;
    if (text == QStringLiteral("1"))
        return true;
    if (text == QStringLiteral("0"))
        return false;
    return std::nullopt;
}

void OssModeStore::setCachedDualToggle(bool on)
{
    if (auto *p = prefs())
        p->setString(QString::fromLatin1(dualToggleKey), on ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---- OssModeManager

QString toString(OssModeReason reason)
{
    switch (reason) {
    case OssModeReason::userRecord:
        return QStringLiteral("OssModeReason.userRecord");
    case OssModeReason::pendingSync:
        return QStringLiteral("OssModeReason.pendingSync");
    case OssModeReason::noRecordDefault:
        return QStringLiteral("OssModeReason.noRecordDefault");
    case OssModeReason::cachedFallback:
        return QStringLiteral("OssModeReason.cachedFallback");
    case OssModeReason::defaultFallback:
        return QStringLiteral("OssModeReason.defaultFallback");
    }
    return {};
}

OssModeManager::OssModeManager(std::shared_ptr<RoutingBackend> backend, std::shared_ptr<OssModeStore> store,
                               OssModeHooks hooks)
    : backend(backend ? std::move(backend)
                      : std::make_shared<SupabaseRoutingBackend>(std::make_shared<SupabaseService>())),
      store(store ? std::move(store) : std::make_shared<OssModeStore>()), hooks(std::move(hooks))
{
}

// Mode 1 replaces only the source list, so retries, timeouts and the other settings stay those of
// the file. Two alternate URLs give the sources "cfg2_1" and "cfg2_2", both with the same key.
// Throws when there are no alternate URLs; any target other than 1 returns the settings unchanged.
ConfigSettings OssModeManager::buildSettings(const ConfigSettings &settings, int target, const OssModeHooks &hooks)
{
    if (target != 1)
        return settings;
    const QStringList urls = alternateSourcesOf(hooks);
    if (urls.isEmpty())
        throw std::logic_error("内置 OSS 地址全部解混淆失败，constant 未配置");
    ConfigSettings out = settings;
    out.remoteConfig.sources.clear();
    const QString key = alternateKeyOf(hooks);
    for (int i = 0; i < urls.size(); ++i) {
        RemoteSourceConfig source;
        source.name = QStringLiteral("cfg2_") + QString::number(i + 1);
        source.url = urls[i];
        source.decryptKey = key;
        out.remoteConfig.sources << source;
    }
    return out;
}

// Sets the decryption key and the user-agent override in both directions, so a call with the
// previous mode undoes the effects of a switch.
void OssModeManager::activateModeSideEffects(int target, const OssModeHooks &hooks)
{
    if (target == 1) {
        BoardDecryptHelper::setActiveKey(alternateKeyOf(hooks));
        globalState().setUaOverride(QStringLiteral("vesk"));
    } else {
        BoardDecryptHelper::setActiveKey(BoardDecryptHelper::defaultKey());
        globalState().setUaOverride(std::nullopt);
    }
}

Task<ConfigSettings> OssModeManager::applyPersistedModeAtStartup(ConfigSettings settings, PreferencesStore *preferences,
                                                                 OssModeHooks hooks)
{
    int stored = 0;
    try {
        stored = OssModeStore(preferences).getOssMode();
    } catch (...) {
        stored = 0;
    }
    // Without this test buildSettings would throw during startup. Only the local value falls back
    // to 0; the stored preference is left alone.
    if (stored == 1 && alternateSourcesOf(hooks).isEmpty()) {
        ossLogger.warning(QStringLiteral("Stored source mode 1 without built-in alternate sources: using mode 0"));
        stored = 0;
    }
    setCurrentMode(stored);
    activateModeSideEffects(stored, hooks);
    co_return buildSettings(settings, stored, hooks);
}

// The store is read once; afterwards doSwitch and rollback keep the value current.
void OssModeManager::ensureModeKnown()
{
    if (!knownMode)
        knownMode = store->getOssMode();
}

void OssModeManager::clearMode()
{
    store->clearOssMode();
}

Task<void> OssModeManager::switchTo(int target)
{
    co_await switches.run([this, target]() -> Task<void> {
        ensureModeKnown();
        // Tested inside the queued task, so it sees the mode at the time the task runs and not at
        // the time of the call. When the mode is already in effect, only the preference is written
        // and nothing is rebuilt.
        if (*knownMode == target || (target != 1 && *knownMode == 0)) {
            store->setOssMode(target);
            co_return;
        }
        co_await doSwitch(target);
    });
}

// Replaces the live board configuration with one built from the settings. A switch passes full as
// true: it also clears the racing cache, persists a snapshot and fails when no panel was found. A
// rollback passes false and accepts an empty panel list, in which case the domain is not set.
Task<void> OssModeManager::rebuildAround(const ConfigSettings &settings, int target, bool full)
{
    BoardConfig::reset();
    setCurrentMode(target == 1 ? 1 : 0);
    co_await BoardConfig::initialize(settings);
    if (full)
        co_await BoardConfig::clearRacingCache();
    co_await BoardConfig::refresh();
    if (full) {
        co_await BoardConfig::persistSnapshot();
        if (BoardConfig::live()->allPanelUrls().isEmpty())
            throw std::logic_error("init failed: no panels");
    }
    const QStringList panels = BoardConfig::live()->allPanelUrls();
    if (!panels.isEmpty() && hooks.setDomain)
        hooks.setDomain(panels.first());
    if (hooks.resetReachableDomains)
        hooks.resetReachableDomains();
    if (hooks.clearUrlPool) {
        try {
            co_await withTimeout(hooks.clearUrlPool(), std::chrono::seconds(3), QStringLiteral("clear URL pool"));
        } catch (...) {
            // A pool that cannot be cleared in time only costs a slower first download.
        }
    }
}

Task<void> OssModeManager::doSwitch(int target)
{
    const int previous = knownMode.value_or(store->getOssMode());
    const ConfigSettings loaded = hooks.loadSettings ? hooks.loadSettings() : ConfigFileLoader::loadFromFile();
    // Runs before the try block on purpose-neutral ground: if the alternate sources are missing,
    // it throws while nothing has been changed, so no rollback is needed.
    const ConfigSettings settings = buildSettings(loaded, target, hooks);
    ossLogger.info(QStringLiteral("Switching remote-configuration source mode %1 → %2").arg(previous).arg(target));
    std::exception_ptr failure;
    try {
        // The key, the user agent and the SDK follow only once the new sources have delivered
        // panels. The mode is stored after these steps, so a failure in one of them leaves the
        // preference at its earlier value for the next start.
        co_await rebuildAround(settings, target, true);
        activateModeSideEffects(target, hooks);
        if (hooks.rebuildSdk)
            co_await hooks.rebuildSdk();
        store->setOssMode(target);
        knownMode = target == 1 ? 1 : 0;
    } catch (...) {
        failure = std::current_exception();
    }
    // C++ does not allow co_await inside a catch handler, so the exception is kept and the
    // rollback runs here. The caller then receives the original failure, whatever became of the
    // rollback.
    if (failure) {
        ossLogger.warning(QStringLiteral("Source mode switch failed, rolling back: ") +
                          scrubForLog(describeError(failure)));
        co_await rollback(loaded, previous);
        std::rethrow_exception(failure);
    }
}

Task<void> OssModeManager::rollback(const ConfigSettings &loaded, int previous)
{
    try {
        // Comes before the rebuild, so the previous key and user agent are back even if rebuilding
        // fails.
        activateModeSideEffects(previous, hooks);
        co_await rebuildAround(buildSettings(loaded, previous, hooks), previous, false);
        if (hooks.rebuildSdk)
            co_await hooks.rebuildSdk();
        knownMode = previous;
    } catch (...) {
        // The rollback stops where it failed; the caller sees the switch's own failure.
        ossLogger.warning(QStringLiteral("Source mode rollback stopped: ") +
                          scrubForLog(describeError(std::current_exception())));
    }
}

// Answers from the mode known to this run when the backend gave none: 1 is reported as
// cachedFallback, 0 or an unknown mode as defaultFallback.
OssModeDecision OssModeManager::storedModeDecision() const
{
    const int stored = knownMode.value_or(0);
    return stored != 0 ? OssModeDecision{stored, OssModeReason::cachedFallback}
                       : OssModeDecision{0, OssModeReason::defaultFallback};
}

Task<OssModeDecision> OssModeManager::resolveModeForEmail(QString email)
{
    if (email.isEmpty())
        co_return OssModeDecision{0, OssModeReason::defaultFallback};
    ensureModeKnown();
    if (!backend->isConfigured())
        co_return OssModeDecision{0, OssModeReason::defaultFallback};
    // Takes the manager and the address as parameters and captures nothing: a coroutine copies its
    // parameters into its frame, while captures stay in the lambda object.
    auto ask = [](OssModeManager *self, QString address) -> Task<OssModeDecision> {
        const QString key = SupabaseService::emailKey(address);
        const UserLookupResult found = co_await self->backend->lookupUser(address);
        const auto pending = self->store->getPendingOssSync();
        const bool pendingHere = pending && SupabaseService::emailKey(pending->email) == key;
        // The backend's record outranks a pending registration for the same address, which is then
        // obsolete and cleared. Addresses are compared through emailKey on both sides, not as raw
        // text.
        if (found.mode) {
            if (pendingHere)
                self->store->clearPendingOssSync();
            co_return OssModeDecision{*found.mode, OssModeReason::userRecord};
        }
        // A failed lookup must not pass for "no record", which would answer 0 even for a client
        // running in mode 1.
        if (found.failed)
            co_return self->storedModeDecision();
        if (pendingHere) {
            const auto backendRef = self->backend;
            const auto storeRef = self->store;
            const OssModeStore::PendingSync resend = *pending;
            // The registration is sent again in the background, and the decision does not wait for
            // it. The task holds its own references to backend and store, and the record is
            // cleared only on success, so a failed attempt leaves it for a later lookup.
            launch(QStringLiteral("pending routing registration"), [backendRef, storeRef, resend]() -> Task<void> {
                if (co_await backendRef->registerUser(resend.email, resend.mode))
                    storeRef->clearPendingOssSync();
            });
            co_return OssModeDecision{pending->mode, OssModeReason::pendingSync};
        }
        // The toggle does not affect this answer, which is 0 either way; it is fetched so that
        // degradedResult has a recent value.
        const bool dual = co_await self->backend->isDualOssEnabled();
        self->store->setCachedDualToggle(dual);
        co_return OssModeDecision{0, OssModeReason::noRecordDefault};
    };
    try {
        co_return co_await withTimeout(ask(this, email), decisionLimit, QStringLiteral("routing lookup"));
    } catch (...) {
        co_return storedModeDecision();
    }
}

std::optional<qint64> OssModeManager::degradedResult() const
{
    // An empty optional does not equal false, so only a toggle known to be off gives 0. On or
    // unknown gives nothing, meaning that no mode could be determined.
    return store->getCachedDualToggle() == false ? std::optional<qint64>(0) : std::nullopt;
}

void OssModeManager::keepDecision(const QString &key, qint64 value)
{
    const qint64 now = Clock::instance().monotonicMs();
    // Expired entries go first, then the oldest until there is room for one more. With a limit of
    // 3 and three live entries, one is dropped and the new one brings the count back to 3.
    std::erase_if(regDecisions, [now](const auto &entry) { return now - entry.second.at > decisionTtlMs; });
    while (int(regDecisions.size()) >= maxDecisions) {
        const auto oldest = std::min_element(regDecisions.begin(), regDecisions.end(),
                                             [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
        regDecisions.erase(oldest);
    }
    regDecisions[key] = {now, value};
}

Task<std::optional<qint64>> OssModeManager::resolveModeForRegistration(QString email)
{
    if (email.isEmpty())
        co_return std::nullopt;
    ensureModeKnown();
    if (!backend->isConfigured())
        co_return 0;
    const QString key = SupabaseService::emailKey(email);
    if (const auto it = regDecisions.find(key); it != regDecisions.end()) {
        // An answer given shortly before is reused, so repeated attempts for one address get the
        // same mode without asking the backend again.
        if (Clock::instance().monotonicMs() - it->second.at <= decisionTtlMs)
            co_return it->second.mode;
        regDecisions.erase(it);
    }
    auto ask = [](OssModeManager *self, QString address, QString addressKey) -> Task<std::optional<qint64>> {
        const UserLookupResult found = co_await self->backend->lookupUser(address);
        if (found.mode)
            co_return found.mode;
        if (found.failed)
            co_return self->degradedResult();
        // An unfinished registration already fixed a mode for this address, so it is used before
        // the toggle is consulted.
        const auto pending = self->store->getPendingOssSync();
        if (pending && SupabaseService::emailKey(pending->email) == addressKey)
            co_return pending->mode;
        const bool dual = co_await self->backend->isDualOssEnabled();
        self->store->setCachedDualToggle(dual);
        co_return dual ? 1 : 0;
    };
    std::optional<qint64> result;
    try {
        result = co_await withTimeout(ask(this, email, key), decisionLimit, QStringLiteral("routing registration"));
    } catch (...) {
        // Returns without keepDecision, so an answer given after a timeout is not remembered and
        // the next call asks the backend again.
        co_return degradedResult();
    }
    if (result)
        keepDecision(key, *result);
    co_return result;
}

Task<void> OssModeManager::syncUserAfterRegister(QString email, qint64 value)
{
    const QString key = SupabaseService::emailKey(email);
    // The remembered decision served the registration that has now taken place; a later one for
    // this address is to be decided afresh.
    regDecisions.erase(key);
    if (co_await backend->registerUser(email, value)) {
        const auto pending = store->getPendingOssSync();
        if (pending && SupabaseService::emailKey(pending->email) == key)
            store->clearPendingOssSync();
    } else {
        // Kept so that resolveModeForEmail can answer with this mode and send the registration
        // again. There is room for one record, so this replaces a pending one for another address.
        store->setPendingOssSync(email, value);
    }
}

} // namespace vesk::account
