#pragma once

#include "runtime/task.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vesk {
class PreferencesStore;
namespace platform {
class SecureStore;
}
} // namespace vesk

namespace vesk::boardsdk {

enum class AuthState { authenticated, unauthenticated };
// "AuthState." and the name.
QString toString(AuthState state);

// Where the token is kept: the platform's secure store, and the preferences store only for copies that
// earlier versions left there (read once, moved to the secure store and deleted). None uses the
// process-wide instance at the time of each use.
struct TokenStores {
    platform::SecureStore *secure = nullptr;
    PreferencesStore *preferences = nullptr;
};

// The panel token of the signed-in user: a copy in memory and one in the secure store. When the secure
// store cannot be written the token lives in memory only, and the user signs in again at the next start.
class TokenManager : public QObject {
    Q_OBJECT
public:
    static constexpr auto storageKey = "vuzuzi_token";
    // A preferences flag set when a signed-out token could not be deleted from the secure store; while it
    // is set that copy is never read back.
    static constexpr auto staleMarkerKey = "vuzuzi_token_signed_out";

    explicit TokenManager(TokenStores stores = {}, QObject *parent = nullptr);
    ~TokenManager() override;

    // Loads the persisted token into memory; never fails.
    Task<void> initializeTokenState();
    // The memory copy (an empty text counts), else the persisted one; none when there is none. Never fails.
    Task<std::optional<QString>> getToken();
    // Persists the token and keeps it in memory; the state becomes authenticated. When the secure store
    // refuses it, the token is kept in memory only (logged).
    Task<void> saveToken(QString token);
    // Forgets the token everywhere; the state becomes unauthenticated. False when the secure store kept
    // its copy (logged; that copy is marked so that it is never read back). Never fails.
    Task<bool> clearToken();
    // Deletes the persisted copies, also without an SDK; same result as clearToken.
    static Task<bool> deletePersistedToken(TokenStores stores = {});

    // Closes the state stream: no more stateChanged.
    void dispose();

    AuthState state() const { return authState; }

signals:
    void stateChanged(vesk::boardsdk::AuthState state);

private:
    void updateAuthState(AuthState state);

    TokenStores stores;
    AuthState authState = AuthState::unauthenticated;
    std::optional<QString> token;
    bool closed = false;
};

// Announces that the panel rejected the token (401, or 403 with a JSON body). Lives for the whole
// process, so a listener connected once outlives SDK re-initialisations.
class BoardAuthEvents : public QObject {
    Q_OBJECT
public:
    static BoardAuthEvents &instance();
    static void notifyUnauthorized();

signals:
    void unauthorized();

private:
    BoardAuthEvents() = default;
};

} // namespace vesk::boardsdk
