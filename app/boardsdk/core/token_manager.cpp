/*
 * Keeps the panel token in memory and in the secure store, and reports changes of the sign-in
 * state. Loading goes through readPersisted, which also moves old preferences copies to the secure
 * store; saving goes through writePersisted. A stale marker in the preferences links sign-out to
 * later reads: deletePersistedToken sets it when the secure copy cannot be deleted, readPersisted
 * obeys it and a successful save removes it. BoardAuthEvents separately announces rejected tokens
 * to the whole process.
 */
#include "boardsdk/core/token_manager.h"

#include "boardsdk/core/sdk_logger.h"
#include "platform/secure_store.h"
#include "state/preferences.h"

#include <QStringDecoder>

#include <array>

namespace vesk::boardsdk {

namespace {

const QString key = QString::fromLatin1(TokenManager::storageKey);
const QString staleKey = QString::fromLatin1(TokenManager::staleMarkerKey);
const QString obfPrefix = QStringLiteral("obf:");

// Only for reading copies that earlier versions left in the preferences store; nothing writes this form.
constexpr std::array<quint8, 16> legacyMask = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x48, 0xb6, 0x0d,
                                               0xe3, 0x7f, 0x24, 0x9c, 0x61, 0xd8, 0x3b, 0xa5};

// Undoes the old form in reverse: cut the prefix, decode Base64, apply the mask, read as UTF-8.
// The caller has already checked the prefix.
std::optional<QString> deobfuscate(const QString &stored)
{
    // Strict decoding: by default Qt skips invalid characters, and a damaged copy would turn into
    // a wrong token.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(obfPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QByteArray bytes = *decoded;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The mask repeats every 16 bytes, so byte 17 uses entry 1. XOR with the same mask
        // restores the original.
        bytes[i] = static_cast<char>(static_cast<quint8>(bytes[i]) ^ legacyMask[static_cast<size_t>(i % 16)]);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // The decoder works when its result is converted to QString, so the error flag means something
    // only after that.
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text;
}

platform::SecureStore &secureOf(const TokenStores &stores)
{
    return stores.secure ? *stores.secure : platform::SecureStore::instance();
}

PreferencesStore *preferencesOf(const TokenStores &stores)
{
    // May be null, so callers check the pointer before use.
    return stores.preferences ? stores.preferences : Preferences::instance().store();
}

// Writes the token to the secure store; on success the legacy preferences copy and the sign-out marker go. When the
// secure store refuses it, nothing is written elsewhere: the "obf:" form of earlier versions is a fixed mask anyone
// with the program can undo, so a copy in the preferences file would be the token in clear.
bool writePersisted(const TokenStores &stores, const QString &token)
{
    // The secure write comes first; removing the preferences copy before it could lose the only
    // persisted token.
    const auto written = secureOf(stores).write(key, token);
    if (!written) {
        SdkLogger::w(QStringLiteral("[TokenManager] secure storage write failed, the token is kept in memory only "
                                    "(sign-in needed at the next start): ") +
                     written.error());
        return false;
    }
    if (auto *prefs = preferencesOf(stores)) {
        prefs->remove(key);
        // If the marker stayed, the next readPersisted would throw away the token just saved.
        prefs->remove(staleKey);
    }
    return true;
}

std::optional<QString> readPersisted(const TokenStores &stores)
{
    auto *prefs = preferencesOf(stores);
    auto &secure = secureOf(stores);
    if (prefs && prefs->getBool(staleKey).value_or(false)) {
        // A sign-out could not delete the secure copy: that token must not come back. Try the deletion again.
        if (secure.remove(key) && prefs->remove(staleKey)) {
            SdkLogger::i(QStringLiteral("[TokenManager] stale token of an earlier sign-out deleted"));
        }
        prefs->remove(key);
        return std::nullopt;
    }
    // Both an error and a missing or empty token lead on to the preferences copy.
    const auto read = secure.read(key);
    if (!read) {
        SdkLogger::w(
            QStringLiteral("[TokenManager] secure storage read failed, reading the preferences store instead: ") +
            read.error());
    } else if (*read && !(*read)->isEmpty()) {
        return **read;
    }
    if (!prefs) {
        return std::nullopt;
    }
    const auto stored = prefs->getString(key);
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    // A copy of an earlier version: read it once, move it to the secure store, and never leave it behind.
    const std::optional<QString> token = stored->startsWith(obfPrefix) ? deobfuscate(*stored) : *stored;
    if (token && !token->isEmpty()) {
        // The result is not needed: even if the secure store refuses, the token is returned and
        // serves this session.
        writePersisted(stores, *token);
    }
    // A successful move has already removed this copy. It is still here when the move failed or
    // the text could not be decoded, and is deleted then too.
    if (prefs->contains(key) && !prefs->remove(key)) {
        SdkLogger::w(QStringLiteral("[TokenManager] could not delete the legacy preferences copy of the token"));
    }
    return token;
}

} // namespace

QString toString(AuthState state)
{
    return state == AuthState::authenticated ? QStringLiteral("AuthState.authenticated")
                                             : QStringLiteral("AuthState.unauthenticated");
}

TokenManager::TokenManager(TokenStores stores, QObject *parent) : QObject(parent), stores(stores) {}

TokenManager::~TokenManager() = default;

Task<void> TokenManager::initializeTokenState()
{
    try {
        const auto persisted = readPersisted(stores);
        if (persisted && !persisted->isEmpty()) {
            // Set before the state changes, so a directly connected stateChanged listener that
            // calls getToken gets this token.
            token = persisted;
            updateAuthState(AuthState::authenticated);
        } else {
            updateAuthState(AuthState::unauthenticated);
        }
    } catch (const std::exception &e) {
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to initialize token state"), QString::fromUtf8(e.what()));
        updateAuthState(AuthState::unauthenticated);
    }
    co_return;
}

Task<std::optional<QString>> TokenManager::getToken()
{
    if (token) {
        co_return token;
    }
    try {
        // Finding none is not remembered, so the next call reads the stores again.
        token = readPersisted(stores);
        updateAuthState(token && !token->isEmpty() ? AuthState::authenticated : AuthState::unauthenticated);
        co_return token;
    } catch (const std::exception &e) {
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to get token"), QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Taken by value because a coroutine keeps its own copy of such a parameter, while a reference
// could outlive its target.
Task<void> TokenManager::saveToken(QString value)
{
    writePersisted(stores, value);
    token = value;
    updateAuthState(AuthState::authenticated);
    co_return;
}

Task<bool> TokenManager::clearToken()
{
    const bool deleted = co_await deletePersistedToken(stores);
    // The memory copy and the state are cleared even when a persisted copy could not be deleted.
    token.reset();
    updateAuthState(AuthState::unauthenticated);
    co_return deleted;
}

Task<bool> TokenManager::deletePersistedToken(TokenStores stores)
{
    bool deleted = true;
    auto *prefs = preferencesOf(stores);
    if (const auto removed = secureOf(stores).remove(key); !removed) {
        deleted = false;
        // Marking needs a preferences store; without one the secure copy stays unmarked, and the
        // log says so.
        const bool marked = prefs && prefs->setBool(staleKey, true);
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to delete the token from secure storage") +
                         (marked ? QStringLiteral("; it is marked stale and will not be read again")
                                 : QStringLiteral("; it could not be marked stale either")),
                     removed.error());
    }
    // A copy that was never there is no failure, hence the contains() test.
    if (prefs && prefs->contains(key) && !prefs->remove(key)) {
        deleted = false;
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to delete the token from the preferences store"));
    }
    co_return deleted;
}

void TokenManager::dispose()
{
    // Silences only the signal; state() still follows later changes.
    closed = true;
}

void TokenManager::updateAuthState(AuthState next)
{
    // The state starts as unauthenticated, so a start without a token emits nothing.
    if (next == authState) {
        return;
    }
    // Stored before the signal, so listeners that ask state() see the new value.
    authState = next;
    if (!closed) {
        emit stateChanged(next);
    }
}

BoardAuthEvents &BoardAuthEvents::instance()
{
    // Never destroyed: listeners keep their connections for the whole process.
    static BoardAuthEvents *events = new BoardAuthEvents();
    return *events;
}

void BoardAuthEvents::notifyUnauthorized()
{
    // Changes neither the token nor any AuthState itself; directly connected listeners run before
    // this returns.
    emit instance().unauthorized();
}

} // namespace vesk::boardsdk
