#pragma once

#include "runtime/json.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace vesk::account {

// Where the routing backend lives and how the client proves itself: its base URL, API key and the pepper of the
// user keys. All three are build settings; the backend is off unless URL and key are both set.
struct RoutingBackendSettings {
    QString baseUrl;
    QString apiKey;
    QString pepper;

    bool isConfigured() const { return !baseUrl.isEmpty() && !apiKey.isEmpty(); }
    bool operator==(const RoutingBackendSettings &) const = default;
    static RoutingBackendSettings fromBuild();
};

// A mode (the user is known), no mode and not failed (unknown user, or no request made), or failed.
struct UserLookupResult {
    std::optional<qint64> mode;
    bool failed = false;
    bool operator==(const UserLookupResult &) const = default;
};

// The client of the routing backend's three remote procedures. Nothing here fails toward its caller or logs a
// request: failures become a failed lookup, a false registration or a false flag.
class SupabaseService {
public:
    static constexpr auto lookupPath = "/rest/v1/rpc/user_lookup";
    static constexpr auto registerPath = "/rest/v1/rpc/user_register";
    static constexpr auto flagPath = "/rest/v1/rpc/app_get_flag";

    explicit SupabaseService(RoutingBackendSettings settings = RoutingBackendSettings::fromBuild());
    ~SupabaseService();
    SupabaseService(const SupabaseService &) = delete;
    SupabaseService &operator=(const SupabaseService &) = delete;

    bool isConfigured() const { return settings.isConfigured(); }
    Task<UserLookupResult> queryUserBuiltin(QString email);
    // Up to three attempts, 400 ms and then 800 ms apart.
    Task<bool> syncUser(QString email, qint64 mode);
    Task<bool> isDualOssEnabled();

    // HMAC-SHA256 of the lower-cased, trimmed address under the pepper, as padded base64 (44 characters).
    static QString hashEmail(const QString &email, const QString &pepper);
    static QString emailKey(const QString &email) { return email.toLower().trimmed(); }
    static std::optional<qint64> coerceMode(const Json &reply);
    static bool coerceFlag(const Json &reply);

private:
    struct Reply {
        bool ok = false;
        QByteArray body;
    };
    Task<Reply> post(QString path, Json body);

    RoutingBackendSettings settings;
    std::unique_ptr<QNetworkAccessManager> client;
};

// How the source mode manager reaches the routing backend.
class RoutingBackend {
public:
    virtual ~RoutingBackend() = default;
    virtual bool isConfigured() const = 0;
    virtual Task<UserLookupResult> lookupUser(QString email) = 0;
    virtual Task<bool> registerUser(QString email, qint64 mode) = 0;
    virtual Task<bool> isDualOssEnabled() = 0;
};

class SupabaseRoutingBackend final : public RoutingBackend {
public:
    explicit SupabaseRoutingBackend(std::shared_ptr<SupabaseService> service) : service(std::move(service)) {}
    bool isConfigured() const override { return service->isConfigured(); }
    Task<UserLookupResult> lookupUser(QString email) override { return service->queryUserBuiltin(std::move(email)); }
    Task<bool> registerUser(QString email, qint64 mode) override { return service->syncUser(std::move(email), mode); }
    Task<bool> isDualOssEnabled() override { return service->isDualOssEnabled(); }

private:
    std::shared_ptr<SupabaseService> service;
};

} // namespace vesk::account
