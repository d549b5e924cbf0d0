#include "account/common/api_fallback.h"

#include "platform/secure_store.h"
#include "runtime/launch.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent>

#include <QRandomGenerator>

namespace vesk::account {
namespace {

const QString fallbackKey = QString::fromLatin1(ApiFallback::storageKey);

QString newStoredText()
{
    // 44 hex digits, each a value 0..15 from the operating system's secure random source.
    QByteArray bytes(22, '\0');
    for (char &b : bytes) {
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.left(12) + u':' + hex.mid(12, 32);
}

InboundCredentials split(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    return {text.left(colon), text.mid(colon + 1)};
}

} // namespace

ApiFallback &ApiFallback::instance()
{
    static ApiFallback fallback;
    return fallback;
}

ApiFallback::ApiFallback(platform::SecureStore *store, LegacyPreferences legacy)
    : storeOverride(store), legacy(std::move(legacy))
{
}

void ApiFallback::setLegacyPreferences(LegacyPreferences value)
{
    legacy = std::move(value);
}

platform::SecureStore &ApiFallback::store() const
{
    return storeOverride ? *storeOverride : platform::SecureStore::instance();
}

bool ApiFallback::isValidStoredText(const QString &text)
{
    // Anchored to the whole text: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{12}:[0-9a-f]{32}")));
    return pattern.match(text).hasMatch();
}

Task<InboundCredentials> ApiFallback::inboundCredentials()
{
    if (cached) {
        co_return *cached;
    }
    if (!pending) {
        QFutureInterface<InboundCredentials> promise;
        promise.reportStarted();
        pending = promise.future();
        // The computation may finish before launch returns (when the store answers at once), so the
        // future is taken first.
        QFuture<InboundCredentials> shared = *pending;
        launch(QStringLiteral("api-fallback-credentials"), compute(promise));
        // Named, not returned straight from the co_await: g++ 12 destroys such a temporary twice, which took a
        // reference away from the cached pair.
        InboundCredentials value = co_await shared;
        co_return value;
    }
    QFuture<InboundCredentials> shared = *pending;
    InboundCredentials value = co_await shared;
    co_return value;
}

Task<void> ApiFallback::compute(QFutureInterface<InboundCredentials> promise)
{
    platform::SecureStore *secure = &store();
    std::optional<QString> text;
    try {
        // The store does file I/O and cryptography: keep it off the event loop.
        // Named futures, not temporaries inside co_await: g++ 12 mishandles the lifetime of such temporaries.
        auto reading = QtConcurrent::run([secure] { return secure->read(fallbackKey); });
        const auto stored = co_await reading;
        if (stored && *stored) {
            text = **stored;
        } else if (stored && legacy.read) {
            const std::optional<QString> old = legacy.read(fallbackKey);
            if (old && isValidStoredText(*old)) {
                text = old;
                const QString value = *old;
                auto moving = QtConcurrent::run([secure, value] { return secure->write(fallbackKey, value); });
                const auto moved = co_await moving;
                // Removed from the clear-text preferences only once it is safe in the secure store.
                if (moved && legacy.remove) {
                    legacy.remove(fallbackKey);
                }
            }
        }
    } catch (...) {
        // An unreadable store is not an error for the caller: new credentials are made below.
        text.reset();
    }
    if (!text || !isValidStoredText(*text)) {
        text = newStoredText();
        const QString value = *text;
        try {
            // A failed write is ignored: the new pair is used for this run anyway.
            auto writing = QtConcurrent::run([secure, value] { return secure->write(fallbackKey, value); });
            (void)co_await writing;
        } catch (...) {
        }
    }
    cached = split(*text);
    pending.reset();
    promise.reportResult(*cached);
    promise.reportFinished();
}

Task<QString> ApiFallback::inboundSocksUrlWithAuth()
{
    Task<InboundCredentials> asking = inboundCredentials();
    const InboundCredentials c = co_await asking;
    co_return QStringLiteral("socks5://") + c.user + u':' + c.pass + QStringLiteral("@127.0.0.1:") +
        QString::number(inboundPort);
}

} // namespace vesk::account
