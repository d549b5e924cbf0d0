#include "account/common/board_decrypt_helper.h"
#include "account/features/profile/profile_update.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_crypto.h"
#include "account/security/profile_key.h"
#include "common/yaml_to_json.h"
#include "platform/secure_store_fake.h"
#include "runtime/exceptions.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/account/features/subscription/streaming_body_server.h"
#include "tests/app/account/features/subscription/subscription_test_key.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Saving downloaded content into a profile's file and refreshing a URL profile: what is written, what is refused,
// which URL is asked for.
namespace vesk::account {
namespace {

using test::await;
using test::StubPanel;
using test::VirtualClock;

const QByteArray workingYaml = "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, "
                               "password: p}\nproxy-groups:\n  - {name: G, type: select, proxies: [a]}\n";

// The panel script's encryption, made by running the client's decryption backwards: base64(XOR(base64(text))).
QByteArray encryptedSubscription(const QByteArray &text)
{
    return BoardDecryptHelper::xorDecrypt(text.toBase64(), BoardDecryptHelper::activeKey()).toBase64();
}

class ProfileUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProfileKey::setInstance(&key);
        ProfileExtension::resetHooks();
        ProfileExtension::hooks().socksFallbackUrl = [] { return QString(); };
        ProfileExtension::hooks().panelSubscribeUrl = [this]() -> Task<QString> {
            ++panelAsked;
            co_return panelAnswer;
        };
        SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };
        profile = models::Profile::normal(QString(), 1700000000000 + ++counter);
    }
    void TearDown() override
    {
        ProfileKey::setInstance(nullptr);
        ProfileExtension::resetHooks();
        SubscriptionDownloader::runningCoreProxyPort = &SubscriptionDownloader::defaultRunningCoreProxyPort;
    }
    QByteArray raw() const
    {
        QFile file(subscriptionProfilePath(profile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString text() const { return await(subscriptionProfileFiles().readAsString(subscriptionProfilePath(profile))); }
    QByteArray installationKey() { return await(key.get()); }
    std::optional<QString> saveError(const QByteArray &bytes)
    {
        try {
            await(ProfileExtension::saveFile(profile, bytes), &clock);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }

    static inline int counter = 0;
    ScopedSubscriptionKey subscriptionKey;
    VirtualClock clock;
    platform::FakeSecureStore secure;
    ProfileKey key{ProfileKey::Hooks{&secure, QDir(test::testHome()).filePath(QStringLiteral(".vesk_pfk")), {}}};
    models::Profile profile;
    int panelAsked = 0;
    QString panelAnswer;
};

TEST_F(ProfileUpdateTest, SaveWritesOnlyContentWithRealNodesAndAlwaysEncrypted)
{
    // Plain YAML is stored encrypted and reads back the same.
    const models::Profile saved = await(ProfileExtension::saveFile(profile, workingYaml), &clock);
    EXPECT_TRUE(saved.lastUpdateDate);
    EXPECT_TRUE(ProfileCrypto::isEncrypted(raw()));
    EXPECT_EQ(text(), QString::fromUtf8(workingYaml));

    const QByteArray before = raw();
    const QByteArray otherKey = QByteArrayLiteral("fedcba9876543210");
    struct Refused {
        const char *what;
        QByteArray bytes;
    };
    const Refused refused[] = {
        {"the magic alone", ProfileCrypto::magic},
        {"three bytes of the magic", ProfileCrypto::magic.left(3)},
        {"a file image of another key", ProfileCrypto::encrypt(workingYaml, otherKey)},
        {"a file image of this key without nodes", ProfileCrypto::encrypt("rules: []\n", installationKey())},
        {"YAML without proxies", "proxy-groups: []\nrules:\n  - MATCH,DIRECT\n"},
        {"base64 share links", "c3M6Ly9ZV1Z6TFRFeU9DMW5ZMjA2Y0E9PUAxMjcuMC4wLjE6MQ=="},
    };
    for (const Refused &r : refused) {
        EXPECT_EQ(saveError(r.bytes), ProfileExtension::noRealNodesMessage()) << r.what;
        EXPECT_EQ(raw(), before) << r.what << ": the working profile stays";
    }

    // A file image made with this installation's key is taken as it is.
    const QByteArray image = ProfileCrypto::encrypt(workingYaml + "# v2\n", installationKey());
    EXPECT_EQ(saveError(image), std::nullopt);
    EXPECT_EQ(raw(), image);

    // The product's encrypted subscription is decrypted before the check and stored as its plaintext.
    const QByteArray payload = encryptedSubscription(workingYaml + "# v3\n");
    EXPECT_EQ(saveError(payload), std::nullopt);
    EXPECT_EQ(text(), QString::fromUtf8(workingYaml + "# v3\n"));
}

// A profile over the caps never replaces the working one, and the refusal says why in the user's language: aliases
// that expand beyond the conversion's caps (the node check runs on a worker), or a body over the download's cap.
TEST_F(ProfileUpdateTest, AProfileOverTheSizeCapsIsRefusedAndTheWorkingOneStays)
{
    await(ProfileExtension::saveFile(profile, workingYaml), &clock);
    const QByteArray before = raw();
    // A megabyte of text behind a thousand aliases: a gigabyte once expanded.
    const QByteArray bomb = workingYaml + "big: &big \"" + QByteArray(1 << 20, 'z') + "\"\nl1: &l1 [" +
                            QByteArrayList(10, "*big").join(", ") + "]\nl2: &l2 [" +
                            QByteArrayList(10, "*l1").join(", ") + "]\nl3: [" + QByteArrayList(10, "*l2").join(", ") +
                            "]\n";
    const QString tooLarge = ProfileExtension::tooLargeMessage();
    EXPECT_EQ(saveError(bomb), tooLarge) << "plain";
    EXPECT_EQ(saveError(encryptedSubscription(bomb)), tooLarge) << "in the panel's encryption";
    EXPECT_EQ(saveError(ProfileCrypto::encrypt(bomb, installationKey())), tooLarge) << "in the file format";
    EXPECT_EQ(raw(), before);

    // The update's download stops at the cap; in real time, which a gigabyte over loopback needs.
    test::StreamingBodyServer server(qint64(1) << 30, false);
    profile.url = server.url();
    try {
        await(ProfileExtension::update(profile));
        ADD_FAILURE() << "accepted";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), tooLarge);
    }
    EXPECT_EQ(raw(), before);
}

// The controller compares what an update brought through this text: the file's bytes change with every save
// (a fresh nonce), the text only with the content.
TEST_F(ProfileUpdateTest, ReadTextIsTheDecryptedContentWhateverTheNonce)
{
    EXPECT_EQ(await(ProfileExtension::readText(profile.id)), std::nullopt);

    await(ProfileExtension::saveFile(profile, workingYaml), &clock);
    const QByteArray first = raw();
    await(ProfileExtension::saveFile(profile, workingYaml), &clock);
    EXPECT_NE(raw(), first);
    EXPECT_EQ(await(ProfileExtension::readText(profile.id)), std::optional<QString>(QString::fromUtf8(workingYaml)));

    // A file that carries the format's magic but does not open is an error, not "no file".
    QFile file(subscriptionProfilePath(profile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ProfileCrypto::magic + QByteArray(64, 'x'));
    file.close();
    EXPECT_ANY_THROW(await(ProfileExtension::readText(profile.id)));
}

TEST_F(ProfileUpdateTest, UpdateAsksThePanelOnlyForItsOwnSubscription)
{
    StubPanel panel(QStringLiteral("v2board"));
    const QString stored =
        panel.baseUrl() + QStringLiteral("/api/v1/client/subscribe?token=demo-subscribe-token&flag=meta");
    const quint16 mirror = panel.openMirror();
    panelAnswer =
        QStringLiteral("http://127.0.0.1:%1/api/v1/client/subscribe?token=demo-subscribe-token&flag=meta").arg(mirror);

    // The user's own subscription (same token): the panel's current URL is downloaded and stored.
    ProfileExtension::hooks().userSubscriptionToken = [] {
        return std::optional<QString>(QStringLiteral("demo-subscribe-token"));
    };
    profile.url = stored;
    models::Profile updated = await(ProfileExtension::update(profile), &clock);
    EXPECT_EQ(panelAsked, 1);
    EXPECT_EQ(updated.url, panelAnswer);
    EXPECT_EQ(updated.label, updated.id) << "no label and no file name: the id";
    ASSERT_TRUE(updated.subscriptionInfo);
    EXPECT_TRUE(text().contains(QLatin1String("Stand-in A")));

    // A third-party subscription keeps its own URL; the panel is not asked.
    ProfileExtension::hooks().userSubscriptionToken = [] { return std::optional<QString>(QStringLiteral("other")); };
    profile.label = QStringLiteral("Mine");
    updated = await(ProfileExtension::update(profile), &clock);
    EXPECT_EQ(panelAsked, 1);
    EXPECT_EQ(updated.url, stored);
    EXPECT_EQ(updated.label, "Mine");

    // A URL of the pool counts as the user's; a failing panel keeps the stored URL.
    ProfileExtension::hooks().isPoolUrl = [&stored](const QString &url) { return url == stored; };
    ProfileExtension::hooks().panelSubscribeUrl = [this]() -> Task<QString> {
        ++panelAsked;
        throw std::runtime_error("ConfigException: SDK not initialised");
        co_return QString();
    };
    updated = await(ProfileExtension::update(profile), &clock);
    EXPECT_EQ(panelAsked, 2);
    EXPECT_EQ(updated.url, stored);

    // A 403 fails the update and leaves the file as it was.
    const QByteArray before = raw();
    panel.script({{"GET /api/v1/client/subscribe", {{"status", 403}, {"body", "{}"}}}});
    try {
        await(ProfileExtension::update(profile), &clock);
        ADD_FAILURE();
    } catch (const HttpException &e) {
        EXPECT_EQ(e.message(), "HTTP 403");
    }
    EXPECT_EQ(raw(), before);

    // checkAndUpdate leaves a profile with a file alone.
    const size_t requests = panel.requests().size();
    await(ProfileExtension::checkAndUpdate(profile), &clock);
    EXPECT_EQ(panel.requests().size(), requests);
    EXPECT_TRUE(ProfileExtension::check(profile));
}

} // namespace
} // namespace vesk::account
