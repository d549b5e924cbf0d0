/*
 * Turns a proxy host into one address, racing the system lookup against a timer. A literal address
 * returns at once; otherwise both racers call the same settle closure, the first to arrive decides
 * the shared outcome, and the coroutine wakes to check for errors and choose an address.
 */
#include "account/features/subscription/utils/socks_proxy_address.h"

#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QTimer>

#include <memory>

namespace vesk::account {

namespace {
constexpr std::chrono::milliseconds lookupLimit{3'000};
} // namespace

Task<QHostAddress> resolveSocksProxyHost(QString host)
{
    QString bare = host.trimmed();
    // QHostAddress reads IPv6 literals without the brackets used in URLs, so [::1] is tried as
    // ::1.
    if (bare.startsWith(u'[') && bare.endsWith(u']')) {
        bare = bare.mid(1, bare.size() - 2);
    }
    if (const QHostAddress literal(bare); !literal.isNull()) {
        co_return literal;
    }
    using Outcome = vesk::detail::SharedOutcome<QHostInfo>;
    auto outcome = std::make_shared<Outcome>();
    // Shared because the posted callback can outlive this coroutine's frame; the flag turns the
    // later of lookup and timer into a no-op.
    auto settled = std::make_shared<bool>(false);
    FrameScope scope;
    const auto settle = [outcome, settled](std::optional<QHostInfo> info) {
        if (*settled) {
            return;
        }
        *settled = true;
        if (info) {
            outcome->setValue(*info);
        } else {
            outcome->setError(std::make_exception_ptr(
                SocketException(QStringLiteral("内置代理地址解析失败: TimeoutException: lookup took longer than 3s"))));
        }
    };
    // Resumed from the event loop, not inside the lookup's own callback.
    QHostInfo::lookupHost(bare, scope.context(), [settle](const QHostInfo &info) {
        QTimer::singleShot(0, QCoreApplication::instance(), [settle, info] { settle(info); });
    });
    Timer limit;
    limit.start(lookupLimit, [settle] { settle(std::nullopt); });
    const QHostInfo info = co_await Outcome::wait(outcome);
    if (info.error() != QHostInfo::NoError) {
        throw SocketException(QStringLiteral("内置代理地址解析失败: ") + scrubForLog(info.errorString()));
    }
    const QList<QHostAddress> addresses = info.addresses();
    if (addresses.isEmpty()) {
        throw SocketException(QStringLiteral("内置代理地址解析为空"));
    }
    // IPv4 is preferred even when listed after IPv6 entries; among several, the resolver's order
    // decides.
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            co_return address;
        }
    }
    co_return addresses.first();
}

} // namespace vesk::account
