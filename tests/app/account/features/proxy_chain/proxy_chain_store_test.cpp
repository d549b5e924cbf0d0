#include "account/features/proxy_chain/proxy_chain_store.h"

#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "platform/secure_store_fake.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vesk::account {
namespace {

using test::await;

class ChainStore : public testing::Test {
protected:
    static ProfileKey::Hooks keyHooks(platform::FakeSecureStore &secure, const QString &keyFile)
    {
        ProfileKey::Hooks hooks;
        hooks.secureStore = &secure;
        hooks.keyFilePath = keyFile;
        hooks.removeLegacyPreference = [](const QString &) {};
        return hooks;
    }

    ProxyChainStore store(ProfileKey &key)
    {
        return ProxyChainStore(path, std::make_shared<EncryptedProfileFiles>(&key));
    }

    void writeRaw(const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readRaw() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static ProxyChainData sample()
    {
        ProxyChainData data;
        data.nodes = Json::parse(R"([{"name":"Mine","type":"socks5","server":"1.2.3.4","port":1080}])");
        data.entryName = QStringLiteral("HK");
        data.exitName = QStringLiteral("Mine");
        return data;
    }

    test::VirtualClock clock;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("proxy_chain.json"));
    platform::FakeSecureStore secure;
    platform::FakeSecureStore otherSecure;
    ProfileKey key{keyHooks(secure, dir.filePath(QStringLiteral(".k1")))};
    ProfileKey otherKey{keyHooks(otherSecure, dir.filePath(QStringLiteral(".k2")))};
};

TEST(ProxyChainData, JsonFormActiveAndCopyWith)
{
    const Json json = Json::parse(R"({"nodes":[{"name":"a"},3,"x",{"name":"b"}],"entry":"a","exit":null})");
    const ProxyChainData data = ProxyChainData::fromJson(json);
    EXPECT_EQ(data.nodes.size(), 2u);
    EXPECT_EQ(data.entryName, QStringLiteral("a"));
    EXPECT_TRUE(data.exitName.isNull());
    EXPECT_FALSE(data.active());
    EXPECT_EQ(data.toJson().dump(), R"({"nodes":[{"name":"a"},{"name":"b"}],"entry":"a","exit":null})");
    EXPECT_TRUE(ProxyChainData::fromJson(Json::object()).isEmpty());

    EXPECT_TRUE(data.copyWith(std::nullopt, std::nullopt, QStringLiteral("b")).active());
    EXPECT_FALSE(data.copyWith(std::nullopt, std::nullopt, QStringLiteral("a")).active()) << "same node twice";
    EXPECT_FALSE(data.copyWith(std::nullopt, std::nullopt, QStringLiteral("")).active());
    const ProxyChainData cleared = data.copyWith(std::nullopt, QStringLiteral("ignored"), std::nullopt, true);
    EXPECT_TRUE(cleared.entryName.isNull());
    EXPECT_EQ(cleared.nodes, data.nodes);

    for (const char *bad : {R"({"entry": 1})", R"({"exit": ["x"]})", R"({"nodes": {"a": 1}})", R"([1])"}) {
        EXPECT_THROW(ProxyChainData::fromJson(Json::parse(bad)), std::exception) << bad;
    }
}

TEST_F(ChainStore, SavedChainIsEncryptedAndReadBack)
{
    ProxyChainStore first = store(key);
    await(first.save(sample()), &clock);
    EXPECT_FALSE(readRaw().contains("Mine")) << "the user's nodes are not stored in the clear";
    ProxyChainStore second = store(key);
    EXPECT_EQ(await(second.load(), &clock), sample());
    EXPECT_EQ(await(second.readOnce(), &clock), sample());
    EXPECT_FALSE(second.locked());
}

TEST_F(ChainStore, MissingBlankAndPlainFilesReadWithoutLocking)
{
    ProxyChainStore chainStore = store(key);
    EXPECT_TRUE(await(chainStore.load(), &clock).isEmpty());
    writeRaw("  \n ");
    EXPECT_TRUE(await(chainStore.load(), &clock).isEmpty());
    EXPECT_FALSE(chainStore.locked());
    // A file that is not in the encrypted format is read as it is.
    writeRaw(json::dump(sample().toJson()));
    EXPECT_EQ(await(chainStore.load(), &clock), sample());
    EXPECT_FALSE(chainStore.locked());
}

TEST_F(ChainStore, UnreadableFileLocksAndIsNeverOverwritten)
{
    struct Case {
        const char *label;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"another key",
         [this] {
             ProxyChainStore writer = store(otherKey);
             await(writer.save(sample()), &clock);
         }},
        {"not JSON", [this] { writeRaw("{nodes: ["); }},
        {"wrong types", [this] { writeRaw(R"({"nodes": [], "entry": 5})"); }},
    };
    for (const Case &c : cases) {
        QFile::remove(path);
        c.damage();
        const QByteArray before = readRaw();
        ProxyChainStore chainStore = store(key);
        EXPECT_TRUE(await(chainStore.load(), &clock).isEmpty()) << c.label;
        EXPECT_TRUE(chainStore.locked()) << c.label;
        EXPECT_TRUE(await(chainStore.readOnce(), &clock).isEmpty()) << c.label;
        EXPECT_TRUE(chainStore.locked()) << "readOnce leaves the lock alone: " << c.label;
        await(chainStore.save(ProxyChainData{}), &clock);
        EXPECT_EQ(readRaw(), before) << c.label;

        // Discarding keeps the old file beside, unlocks, and the next save writes a fresh file.
        chainStore.discardCorrupted();
        EXPECT_FALSE(chainStore.locked()) << c.label;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.label;
        EXPECT_FALSE(QDir(dir.path()).entryList({QStringLiteral("proxy_chain.json*.corrupt")}).isEmpty()) << c.label;
        await(chainStore.save(sample()), &clock);
        EXPECT_EQ(await(store(key).load(), &clock), sample()) << c.label;
        for (const QString &aside : QDir(dir.path()).entryList({QStringLiteral("*.corrupt")})) {
            QFile::remove(dir.filePath(aside));
        }
    }
}

TEST_F(ChainStore, TemporaryKeyKeepsTheChainInMemoryOnly)
{
    platform::FakeSecureStore broken;
    broken.failReads = true;
    ProfileKey temporary(keyHooks(broken, dir.filePath(QStringLiteral(".k3"))));
    ProxyChainStore chainStore = store(temporary);
    EXPECT_THROW(await(chainStore.save(sample()), &clock), std::exception);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace vesk::account
