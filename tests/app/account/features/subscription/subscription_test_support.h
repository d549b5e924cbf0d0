#pragma once

#include "account/common/board_decrypt_helper.h"
#include "account/features/subscription/services/subscription_fetch.h"
#include "boardsdk/api/interfaces/subscription_api.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk::account::subtest {

// What the panel's script produces from a profile with the client's active key: base64(XOR(base64(utf8), key)).
inline QString encryptForClient(const QString &text)
{
    const QByteArray inner = text.toUtf8().toBase64();
    return QString::fromLatin1(BoardDecryptHelper::xorDecrypt(inner, BoardDecryptHelper::activeKey()).toBase64());
}

// A usable profile of at least 100 characters.
inline QString sampleProfile(const QString &node = QStringLiteral("hk"))
{
    return QStringLiteral("mixed-port: 7890\nproxies:\n  - name: ") + node +
           QStringLiteral("\n    type: ss\n    server: 1.2.3.4\n    port: 443\n    cipher: aes-128-gcm\n"
                          "    password: pw\nrules:\n  - MATCH,DIRECT\n");
}

// The panel's subscribe-URL answers, one per call: a URL (empty for none) or a failure.
class ScriptedSubscriptionApi final : public boardsdk::SubscriptionApi {
public:
    QList<std::optional<QString>> answers;    // none: the call fails
    std::optional<QString> repeatAfterScript; // answered once the script is used up; none fails
    int calls = 0;

    Task<boardsdk::SubscriptionModel> getSubscription() override { co_return boardsdk::SubscriptionModel{}; }
    Task<QString> getSubscribeUrl() override
    {
        const int n = calls++;
        const std::optional<QString> answer = n < answers.size() ? answers[n] : repeatAfterScript;
        if (!answer)
            throw SocketException(QStringLiteral("Connection refused"));
        co_return *answer;
    }
};

// A scripted subscription server: one behaviour per candidate (matched by the URL without its query), each request
// recorded with the virtual time it started at.
struct FakeServer {
    struct Behaviour {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 delayMs = 0;
        // Thrown after the delay instead of answering.
        std::function<void()> fail;
        // Only through a proxy does it answer as above; directly it fails like this.
        std::function<void()> directFailure;
    };
    struct Seen {
        QString url;
        std::optional<SubscriptionSocksProxy> proxy;
        qint64 timeoutMs = 0;
        qint64 at = 0;
        QString accept;
    };

    QMap<QString, Behaviour> behaviours;
    QList<Seen> seen;

    static QString key(const QString &url)
    {
        QUrl u(url);
        u.setQuery(QString());
        return u.toString();
    }

    SubscriptionFetch fetch()
    {
        return [this](SubscriptionFetchRequest request) -> Task<SubscriptionFetchResponse> {
            seen << Seen{request.url, request.proxy, qint64(request.timeout.count()), Clock::instance().monotonicMs(),
                         request.accept};
            const Behaviour b = behaviours.value(key(request.url), Behaviour{404, "not found", {}, 0, {}, {}});
            auto closed = std::make_shared<bool>(false);
            if (request.cancel)
                request.cancel->registerClient([closed] { *closed = true; });
            if (b.delayMs > request.timeout.count()) {
                co_await sleepFor(request.timeout);
                throw TimeoutException(QStringLiteral("下载超时"));
            }
            if (b.delayMs > 0)
                co_await sleepFor(std::chrono::milliseconds(b.delayMs));
            if (*closed)
                throw HttpClientException(HttpClientException::Kind::cancel, QStringLiteral("closed"));
            if (!request.proxy && b.directFailure)
                b.directFailure();
            if (b.fail)
                b.fail();
            co_return SubscriptionFetchResponse{.bytes = b.body, .statusCode = b.status, .headers = b.headers};
        };
    }

    static Behaviour ok(const QByteArray &body, qint64 delayMs = 0)
    {
        return Behaviour{200, body, {}, delayMs, {}, {}};
    }
    static Behaviour status(int code) { return Behaviour{code, "error", {}, 0, {}, {}}; }
    static Behaviour refused(qint64 delayMs = 0)
    {
        return Behaviour{0, {}, {}, delayMs, [] { throw SocketException(QStringLiteral("Connection refused")); }, {}};
    }
};

inline QString flagOf(const QString &url)
{
    return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("flag"));
}

} // namespace vesk::account::subtest
