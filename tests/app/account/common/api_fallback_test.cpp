/*
 * Tests how the user and password pair for the local SOCKS inbound is obtained: the first request
 * reads the secure store, takes a valid stored text or makes and writes a new pair, and later
 * requests get the cached pair. The fake store counts reads and writes, which shows whether the
 * cache or the store answered. Other cases cover overlapping calls, malformed texts, a move from
 * older preferences and a store that fails.
 */
#include "account/common/api_fallback.h"

#include "platform/secure_store_fake.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QHash>

namespace vesk::account {
namespace {

const QString storedKey = QString::fromLatin1(ApiFallback::storageKey);

TEST(ApiFallback, MadeOnceStoredAndReusedAcrossRuns)
{
    platform::FakeSecureStore store;
    InboundCredentials first;
    {
        ApiFallback fallback(&store);
        first = test::await(fallback.inboundCredentials());
        EXPECT_TRUE(ApiFallback::isValidStoredText(first.user + u':' + first.pass));
        EXPECT_EQ(test::await(fallback.inboundCredentials()), first);
        EXPECT_EQ(test::await(fallback.inboundSocksUrlWithAuth()),
                  QStringLiteral("socks5://") + first.user + u':' + first.pass + QStringLiteral("@127.0.0.1:28910"));
        // Three requests, one of them for the URL, cost one read and one write, so the later two
        // were answered from memory.
        EXPECT_EQ(store.reads, 1);
        EXPECT_EQ(store.writes, 1);
    }
    // A new object has no cached pair, so the equal result must come from the store, and the
    // unchanged write count shows that a valid text is not written again.
    ApiFallback nextRun(&store);
    EXPECT_EQ(test::await(nextRun.inboundCredentials()), first);
    EXPECT_EQ(store.writes, 1);
}

TEST(ApiFallback, OverlappingFirstCallsShareOneComputation)
{
    platform::FakeSecureStore store;
    ApiFallback fallback(&store);
    // Both start before the store has answered the first.
    Task<InboundCredentials> a = fallback.inboundCredentials();
    Task<InboundCredentials> b = fallback.inboundCredentials();
    const InboundCredentials ra = test::await(std::move(a));
    const InboundCredentials rb = test::await(std::move(b));
    EXPECT_EQ(ra, rb);
    // Two separate computations would each read the empty store and could return different pairs.
    EXPECT_EQ(store.reads, 1);
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.values.value(storedKey), ra.user + u':' + ra.pass);
}

// The credentials outlive the first callers' futures: once their watchers are gone, the cached pair must still be
// whole (a refcount lost on the way out of the shared future freed it under the cache).
TEST(ApiFallback, CachedCredentialsOutliveTheFirstCallersFutures)
{
    platform::FakeSecureStore store;
    std::optional<InboundCredentials> first;
    {
        ApiFallback fallback(&store);
        Task<InboundCredentials> a = fallback.inboundCredentials();
        Task<InboundCredentials> b = fallback.inboundCredentials();
        first = test::await(std::move(a));
        EXPECT_EQ(test::await(std::move(b)), *first);
        test::drainEvents();
        EXPECT_EQ(test::await(fallback.inboundCredentials()), *first);
        EXPECT_EQ(test::await(fallback.inboundSocksUrlWithAuth()),
                  QStringLiteral("socks5://") + first->user + u':' + first->pass + QStringLiteral("@127.0.0.1:28910"));
        test::drainEvents();
    }
    // The ApiFallback is gone here, so first must hold its text by itself.
    EXPECT_EQ(first->user.size(), 12);
}

TEST(ApiFallback, MalformedStoredTextsAreReplaced)
{
    // In order: capital hex digits, a user of 16 characters instead of 12, no colon at all, and a
    // valid text followed by a line break.
    for (const QString &bad :
         {QStringLiteral("0123456789AB:0123456789ABCDEF0123456789ABCDEF"),
          QStringLiteral("0123456789abcdef:0123456789abcdef0123456789abcdef"), QStringLiteral("garbage"),
          // A trailing line break would end up inside the password of the listener and its URL.
          QStringLiteral("0123456789ab:0123456789abcdef0123456789abcdef\n")}) {
        platform::FakeSecureStore store;
        store.values.insert(storedKey, bad);
        ApiFallback fallback(&store);
        const InboundCredentials c = test::await(fallback.inboundCredentials());
        EXPECT_NE(c.user + u':' + c.pass, bad);
        // The store itself must hold the new text, or the next run would meet the malformed one
        // again.
        EXPECT_TRUE(ApiFallback::isValidStoredText(store.values.value(storedKey)));
    }
}

TEST(ApiFallback, LegacyPreferenceIsMovedIntoSecureStore)
{
    const QString old = QStringLiteral("0123456789ab:0123456789abcdef0123456789abcdef");
    QHash<QString, QString> prefs{{storedKey, old}};
    // Both functions work on prefs by reference, so the entry inserted again further down is seen
    // by the second ApiFallback, and prefs has to outlive both objects.
    ApiFallback::LegacyPreferences legacy{
        [&](const QString &k) { return prefs.contains(k) ? std::optional<QString>(prefs.value(k)) : std::nullopt; },
        [&](const QString &k) { prefs.remove(k); }};

    platform::FakeSecureStore store;
    ApiFallback fallback(&store, legacy);
    EXPECT_EQ(test::await(fallback.inboundCredentials()),
              (InboundCredentials{QStringLiteral("0123456789ab"), QStringLiteral("0123456789abcdef0123456789abcdef")}));
    EXPECT_EQ(store.values.value(storedKey), old);
    EXPECT_FALSE(prefs.contains(storedKey));

    // When the secure store cannot take it, the clear-text copy stays (nothing is lost) and the pair is used.
    prefs.insert(storedKey, old);
    platform::FakeSecureStore failing;
    failing.failWrites = true;
    ApiFallback other(&failing, legacy);
    EXPECT_EQ(test::await(other.inboundCredentials()).user, QStringLiteral("0123456789ab"));
    EXPECT_TRUE(prefs.contains(storedKey));
}

TEST(ApiFallback, BrokenStoreStillGivesCredentials)
{
    platform::FakeSecureStore store;
    store.failReads = true;
    store.failWrites = true;
    ApiFallback fallback(&store);
    const InboundCredentials c = test::await(fallback.inboundCredentials());
    EXPECT_EQ(c.user.size(), 12);
    EXPECT_EQ(c.pass.size(), 32);
    // The store can neither give nor keep the pair, so an equal second answer shows that it is
    // held in memory.
    EXPECT_EQ(test::await(fallback.inboundCredentials()), c);
}

} // namespace
} // namespace vesk::account
