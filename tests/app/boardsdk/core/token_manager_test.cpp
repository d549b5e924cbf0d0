/*
 * Follows a sign-in token through TokenManager, a secure store and a preferences file, including
 * failed writes and copies left in the old place. A restart is imitated by building a second
 * manager over the same stores: what it reads must have come from outside the first manager's
 * memory. The secure store is a fake whose writes can be made to fail and whose values the tests
 * inspect directly.
 */
#include "boardsdk/core/token_manager.h"
#include "platform/secure_store_fake.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::boardsdk;

namespace {

// The same key is used in the secure store and in the preferences, which lets the tests check both
// places for one token.
const QString key = QStringLiteral("vuzuzi_token");

class TokenManagerTest : public ::testing::Test {
protected:
    // The managers get plain pointers to fixture members. Those outlive each manager, since the
    // managers are locals of the test bodies.
    TokenStores stores() { return {&secure, prefs.get()}; }

    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs =
        PreferencesStore::empty(vesk::test::testHome() + QStringLiteral("/prefs.json"));
};

} // namespace

TEST_F(TokenManagerTest, SavedTokenIsReadBackByTheNextManager)
{
    TokenManager first(stores());
    QSignalSpy states(&first, &TokenManager::stateChanged);
    vesk::test::await(first.saveToken(QStringLiteral("tok")));
    EXPECT_EQ(first.state(), AuthState::authenticated);
    // One save publishes exactly one change, so listeners are not told twice about the same
    // sign-in.
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(secure.values.value(key), QStringLiteral("tok"));
    EXPECT_FALSE(prefs->contains(key));

    TokenManager next(stores());
    // The new manager learns its state from the stores here. getToken() also works without this
    // call, as other tests show.
    vesk::test::await(next.initializeTokenState());
    EXPECT_EQ(next.state(), AuthState::authenticated);
    EXPECT_EQ(vesk::test::await(next.getToken()), QStringLiteral("tok"));
}

TEST_F(TokenManagerTest, UnwritableSecureStoreKeepsTheTokenInMemoryOnly)
{
    secure.failWrites = true;
    TokenManager manager(stores());
    vesk::test::await(manager.saveToken(QStringLiteral("tok")));
    EXPECT_EQ(vesk::test::await(manager.getToken()), QStringLiteral("tok"));
    EXPECT_EQ(manager.state(), AuthState::authenticated);
    // Nothing lands in the preferences file, obfuscated or not.
    EXPECT_FALSE(prefs->contains(key));
    // The whole file must stay empty, which also rules out a fallback copy under some other key.
    EXPECT_TRUE(prefs->keys().isEmpty());

    // The price of memory-only storage: after a restart the user has no token and must sign in
    // again.
    TokenManager nextStart(stores());
    EXPECT_EQ(vesk::test::await(nextStart.getToken()), std::nullopt);
}

TEST_F(TokenManagerTest, LegacyPreferencesCopiesAreReadOnceMovedAndDeleted)
{
    // "obf:" of "tok-é" under the legacy mask, and a plain copy of an even older version.
    const QByteArray mask = QByteArray::fromHex("5a13c72e9148b60de37f249c61d83ba5");
    QByteArray bytes = QStringLiteral("tok-é").toUtf8();
    // Builds the legacy form by XOR with the 16-byte mask, repeated for longer tokens. "tok-é"
    // takes six bytes in UTF-8, as é needs two, so it also shows that unmasking works on bytes and
    // not on characters.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ mask[i % 16]);
    }
    // The first two rows are readable copies. The third has the prefix but no valid Base64. The
    // fourth decodes, but 0xff 0xfe unmasks to 0xa5 0xed, which is not valid UTF-8, so it gives no
    // token instead of a garbled one.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("obf:") + QString::fromLatin1(bytes.toBase64()), QStringLiteral("tok-é")},
        {QStringLiteral("plain-token"), QStringLiteral("plain-token")},
        {QStringLiteral("obf:%%%not base64"), std::nullopt},
        {QStringLiteral("obf:") + QString::fromLatin1(QByteArray("\xff\xfe", 2).toBase64()), std::nullopt},
    };
    for (const auto &[stored, expected] : cases) {
        // The row before may have moved its token into the secure store. Left there, it would win
        // over the copy under test.
        secure.values.clear();
        ASSERT_TRUE(prefs->setString(key, stored));
        TokenManager manager(stores());
        EXPECT_EQ(vesk::test::await(manager.getToken()), expected) << stored.toStdString();
        // The old copy goes even when it could not be read, so it is not tried again at each
        // start.
        EXPECT_FALSE(prefs->contains(key)) << stored.toStdString();
        if (expected) {
            EXPECT_EQ(secure.values.value(key), *expected);
        }
    }
}

TEST_F(TokenManagerTest, SignOutWhoseSecureDeletionFailsIsReportedAndNotReadBack)
{
    ASSERT_TRUE(secure.write(key, QStringLiteral("old")));
    TokenManager manager(stores());
    vesk::test::await(manager.initializeTokenState());
    // Writes fail only from here on, after the manager has loaded the old token. Deletion in the
    // fake fails under the same flag.
    secure.failWrites = true;
    // The result reports the failed deletion, yet the state below still becomes unauthenticated:
    // the user is signed out either way.
    EXPECT_FALSE(vesk::test::await(manager.clearToken()));
    EXPECT_EQ(manager.state(), AuthState::unauthenticated);
    EXPECT_EQ(secure.values.value(key), QStringLiteral("old")) << "the fake could not delete it";

    TokenManager nextStart(stores());
    // The old value is still in the store, but a fresh manager does not return it, so the sign-out
    // outlasts the manager that performed it.
    EXPECT_EQ(vesk::test::await(nextStart.getToken()), std::nullopt);
    // Once the store works again the stale copy goes, and a new sign-in is read back as usual.
    secure.failWrites = false;
    TokenManager later(stores());
    EXPECT_EQ(vesk::test::await(later.getToken()), std::nullopt);
    // Reading is enough to finish the deletion that failed earlier; no second clearToken() is
    // needed.
    EXPECT_FALSE(secure.values.contains(key));
    vesk::test::await(later.saveToken(QStringLiteral("new")));
    TokenManager afterSignIn(stores());
    // Saving must also end the effect of the failed sign-out. Otherwise the new token would be
    // ignored after the next start.
    EXPECT_EQ(vesk::test::await(afterSignIn.getToken()), QStringLiteral("new"));
}

TEST_F(TokenManagerTest, DisposedManagerPublishesNoMoreStates)
{
    TokenManager manager(stores());
    QSignalSpy states(&manager, &TokenManager::stateChanged);
    // After dispose() the save still works and state() still changes; only the signal stays
    // silent. A late save therefore cannot reach listeners that are being torn down.
    manager.dispose();
    vesk::test::await(manager.saveToken(QStringLiteral("tok")));
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(manager.state(), AuthState::authenticated);
}

TEST_F(TokenManagerTest, ATokenPlantedInThePreferencesFileNeverWinsOverTheSecureCopy)
{
    // Whoever can write the preferences file could sign the client in to an account of their choosing; while the
    // secure store holds the user's token, the planted one is not read.
    ASSERT_TRUE(secure.write(key, QStringLiteral("mine")));
    // Both the plain and the prefixed form are tried, since the legacy reader accepts either when
    // the secure store is empty.
    for (const QString &planted : {QStringLiteral("planted"), QStringLiteral("obf:AAAA")}) {
        ASSERT_TRUE(prefs->setString(key, planted));
        TokenManager manager(stores());
        vesk::test::await(manager.initializeTokenState());
        EXPECT_EQ(vesk::test::await(manager.getToken()), QStringLiteral("mine")) << planted.toStdString();
        // The planted value must not be moved into the secure store either, or it would win at the
        // next start.
        EXPECT_EQ(secure.values.value(key), QStringLiteral("mine"));
    }
}
