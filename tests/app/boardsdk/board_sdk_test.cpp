/*
 * Drives the SDK facade from initialisation to dispose without a network. RecordingSdk replaces
 * the one virtual step that makes the HTTP service, so the facade's own logic runs while requests
 * land in a recorder that gives back queued replies. The fixture supplies a fake secure store and
 * an empty preferences store, both shared with the SDK by pointer, and tests read them directly to
 * see what was kept. A reply has to be queued before the call that consumes it, and a test that
 * initialises twice must dispose in between unless the refusal is its subject.
 */
#include "boardsdk/adapters/auth_adapter.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/one_shot_event.h"
#include "boardsdk/core/sdk_logger.h"
#include "platform/secure_store_fake.h"
#include "recording_http_service.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vesk::boardsdk {
namespace {

using test::RecordingHttpService;
using vesk::test::await;

const QString tokenKey = QStringLiteral("vuzuzi_token");

// An SDK whose HTTP service records requests instead of sending them; `gate`, when set, holds its creation.
class RecordingSdk : public BoardSDK {
public:
    using BoardSDK::BoardSDK;

    // Made with the SDK object and handed out by every creation, so replies and recorded calls
    // carry over a dispose and a new initialisation.
    std::shared_ptr<RecordingHttpService> recorder = RecordingHttpService::make();
    std::shared_ptr<OneShotEvent> gate;
    int creations = 0;
    HttpService::Options lastOptions;

protected:
    Task<std::shared_ptr<HttpService>> createHttpService(HttpService::Options options) override
    {
        // Counting and recording happen before the wait on the gate, so a test can see that a
        // creation has begun while it is still held.
        ++creations;
        lastOptions = options;
        if (gate)
            co_await gate->wait(gate);
        co_return recorder;
    }
};

// Captures the SDK's log lines for one test.
struct SdkLogCapture {
    // The sink is set for the whole process and holds `this`, so the destructor has to replace it;
    // otherwise a later log line would append to a destroyed list.
    SdkLogCapture()
    {
        SdkLogger::setSink([this](int level, const QString &message, const std::optional<QString> &,
                                  const std::optional<QString> &) { lines << QString::number(level) + ' ' + message; });
    }
    ~SdkLogCapture() { SdkLogger::setSink({}); }
    QStringList lines;
};

class BoardSdkTest : public ::testing::Test {
protected:
    // Only the address and the panel type vary between tests; prefix, configuration and the
    // optional arguments stay at plain values.
    Task<void> init(const QString &baseUrl = QStringLiteral("https://panel.example.com"),
                    const QString &type = QStringLiteral("vuzuzi"))
    {
        return sdk.initialize(baseUrl, QStringLiteral("/api/v1"), HttpConfig{}, {}, {}, {}, type);
    }

    // Both stores are declared before `sdk` because it is built from pointers to them; members are
    // destroyed in reverse order, so the stores outlive it.
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs =
        PreferencesStore::empty(vesk::test::testHome() + QStringLiteral("/prefs.json"));
    RecordingSdk sdk{TokenStores{&secure, prefs.get()}};
};

// The inner catch checks the message and rethrows, so that EXPECT_THROW can check the type of the
// same exception.
TEST_F(BoardSdkTest, InitialisationChecksItsArgumentsFirst)
{
    EXPECT_THROW(
        {
            try {
                await(init(QString()));
            } catch (const ConfigException &e) {
                EXPECT_EQ(e.message(), QStringLiteral("Base URL cannot be empty"));
                throw;
            }
        },
        ConfigException);
    try {
        await(init(QStringLiteral("https://p"), QString()));
        ADD_FAILURE();
    } catch (const ConfigException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Panel type cannot be empty"));
    }
    EXPECT_FALSE(sdk.isInitialized());
    EXPECT_EQ(sdk.creations, 0);
    EXPECT_EQ(sdk.tokenManager(), nullptr) << "nothing changes before the checks";
}

// Exactly one slash is cut: two become one, and "/" becomes an empty address that is still
// accepted, because the check for emptiness concerns the text as given.
TEST_F(BoardSdkTest, OneTrailingSlashGoes)
{
    for (const auto &[given, kept] : {std::pair{"https://p.example/", "https://p.example"},
                                      {"https://p.example//", "https://p.example/"},
                                      {"/", ""},
                                      {"https://p.example", "https://p.example"}}) {
        await(init(QString::fromLatin1(given)));
        EXPECT_EQ(sdk.baseUrl(), QString::fromLatin1(kept)) << given;
        EXPECT_EQ(sdk.lastOptions.baseUrl, QString::fromLatin1(kept));
        // Without the dispose the next round would meet an initialised SDK, which keeps its old
        // address and only warns.
        sdk.dispose();
        EXPECT_EQ(sdk.baseUrl(), std::nullopt);
    }
}

// Case is ignored but blanks are not: " v2board" with its leading space matches no name and falls
// back to vuzuzi, as the unknown "sspanel" does.
TEST_F(BoardSdkTest, PanelTypeNamesInAnyCase)
{
    struct Case {
        const char *text;
        PanelType type;
        bool bearer;
    };
    for (const auto &c : {Case{"VUZUZI", PanelType::vuzuzi, true}, Case{"V2Board", PanelType::v2board, false},
                          Case{"xV2b", PanelType::xv2b, false}, Case{" v2board", PanelType::vuzuzi, true},
                          Case{"sspanel", PanelType::vuzuzi, true}}) {
        await(init(QStringLiteral("https://p"), QString::fromLatin1(c.text)));
        EXPECT_EQ(sdk.panelType(), c.type) << c.text;
        EXPECT_EQ(sdk.lastOptions.useBearerPrefix, c.bearer) << c.text;
        // The dynamic type of the auth adapter tells which family of classes was built; xv2b
        // shares those of v2board.
        const bool v2boardClasses = dynamic_cast<V2BoardAuthAdapter *>(sdk.auth().get()) != nullptr;
        EXPECT_EQ(v2boardClasses, c.type != PanelType::vuzuzi) << c.text;
        sdk.dispose();
    }
    EXPECT_EQ(toString(PanelType::xv2b), QStringLiteral("PanelType.xv2b"));
}

TEST_F(BoardSdkTest, GroupsNeedAnInitialisedSdkAndAreCachedUntilDispose)
{
    const QString notInitialized = QStringLiteral("BoardSDK is not initialized. Call initialize() first.");
    // A call that returns normally counts as a failure too, so an accessor that silently gave null
    // would be noticed.
    const auto expectRefused = [&](const std::function<void()> &call) {
        try {
            call();
            ADD_FAILURE();
        } catch (const ConfigException &e) {
            EXPECT_EQ(e.message(), notInitialized);
        }
    };
    expectRefused([&] { sdk.user(); });
    expectRefused([&] { sdk.httpService(); });
    EXPECT_EQ(sdk.baseUrl(), std::nullopt);

    await(init());
    // Kept past the dispose: it is compared with the group of the next initialisation and then
    // used for one more call.
    const auto plan = sdk.plan();
    EXPECT_EQ(sdk.plan(), plan);
    EXPECT_NE(sdk.order(), nullptr);
    EXPECT_EQ(sdk.httpService(), sdk.recorder);

    sdk.dispose();
    // All ten groups are tried, since each accessor has to refuse by itself, including `plan`,
    // which was cached before the dispose.
    for (const auto &call : std::vector<std::function<void()>>{
             [&] { sdk.auth(); }, [&] { sdk.user(); }, [&] { sdk.plan(); }, [&] { sdk.order(); },
             [&] { sdk.subscription(); }, [&] { sdk.invite(); }, [&] { sdk.notice(); }, [&] { sdk.ticket(); },
             [&] { sdk.config(); }, [&] { sdk.payment(); }})
        expectRefused(call);
    EXPECT_THROW(await(sdk.saveToken(QStringLiteral("t"))), ConfigException);
    EXPECT_THROW(await(sdk.logout()), ConfigException);

    await(init());
    EXPECT_NE(sdk.plan(), plan);
    // A group taken before the dispose still works on the service it was built with.
    sdk.recorder->reply({{"success", true}, {"data", Json::array()}});
    EXPECT_TRUE(await(plan->getPlans()).isEmpty());
}

TEST_F(BoardSdkTest, SecondInitialisationOnlyWarns)
{
    // Capturing starts before the first call so that its "initialized" line is among those
    // collected.
    SdkLogCapture log;
    await(init());
    const auto tokens = sdk.tokenManager();
    // Address and type both differ from the first call, so that a second initialisation taking
    // effect would show in the checks below.
    await(init(QStringLiteral("https://other.example"), QStringLiteral("v2board")));
    EXPECT_EQ(sdk.tokenManager(), tokens);
    EXPECT_EQ(sdk.baseUrl(), QStringLiteral("https://panel.example.com"));
    EXPECT_EQ(sdk.creations, 1);
    // Each captured line is the numeric level, a space and the message, so these checks cover the
    // level as well.
    EXPECT_TRUE(log.lines.contains(QStringLiteral("800 BoardSDK initialized with panel type: PanelType.vuzuzi")));
    EXPECT_TRUE(log.lines.contains(
        QStringLiteral("900 SDK is already initialized. Call dispose() first if you want to re-initialize.")));
    sdk.dispose();
    EXPECT_TRUE(log.lines.contains(QStringLiteral("800 BoardSDK disposed")));
}

TEST_F(BoardSdkTest, ConcurrentInitialisationsRunOneAfterTheOther)
{
    vesk::test::VirtualClock clock;
    sdk.gate = std::make_shared<OneShotEvent>();
    // A task runs as soon as it is called, up to its first real wait: the creation is counted
    // before anything is awaited.
    auto first = init();
    auto second = init(QStringLiteral("https://other.example"), QStringLiteral("v2board"));
    EXPECT_FALSE(sdk.isInitialized());
    EXPECT_EQ(sdk.creations, 1) << "the second call waits for the first";
    // Fired before the awaits, because the first call cannot end while its creation is held and
    // the second waits for the first.
    sdk.gate->fire();
    await(std::move(first), &clock);
    await(std::move(second), &clock);
    // Once its turn comes, the second call finds the SDK initialised and creates nothing.
    EXPECT_EQ(sdk.creations, 1);
    EXPECT_EQ(sdk.panelType(), PanelType::vuzuzi);
    // The service and the token store come from the same call.
    EXPECT_EQ(sdk.lastOptions.tokenManager, sdk.tokenManager());
}

TEST_F(BoardSdkTest, AFailedCreationLeavesTheSdkUninitialised)
{
    // The plain class is used here because the failure has to come from the real creation of the
    // service, which rejects an address without a usable host.
    BoardSDK real(TokenStores{&secure, prefs.get()});
    EXPECT_THROW(await(real.initialize(QStringLiteral("no host here"), QStringLiteral("/api/v1"), HttpConfig{}, {}, {},
                                       {}, QStringLiteral("v2board"))),
                 ConfigException);
    EXPECT_FALSE(real.isInitialized());
    // The token manager made on the way stays, but the SDK does not count as initialised, so the
    // retry below runs in full instead of ending in the warning.
    EXPECT_NE(real.tokenManager(), nullptr);
    await(real.initialize(QStringLiteral("https://p.example"), QStringLiteral("/api/v1"), HttpConfig{}, {}, {}, {},
                          QStringLiteral("v2board")));
    EXPECT_TRUE(real.isInitialized());
}

TEST_F(BoardSdkTest, LoginStoresOnlyARealToken)
{
    await(init());
    struct Case {
        Json data;
        bool signedIn;
    };
    // The successful case has to come last: its token stays in the store and would make the check
    // for an absent token fail in a later round. It also shows that `auth_data` is kept, not the
    // `token` beside it.
    for (const auto &c : {Case{Json::object(), false}, Case{{{"auth_data", ""}}, false},
                          Case{{{"token", "sub"}, {"auth_data", "Bearer abc"}}, true}}) {
        sdk.recorder->reply({{"success", true}, {"data", c.data}});
        EXPECT_EQ(await(sdk.loginWithCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"))), c.signedIn)
            << c.data.dump();
        EXPECT_EQ(secure.values.contains(tokenKey), c.signedIn) << c.data.dump();
    }
    EXPECT_EQ(secure.values.value(tokenKey), QStringLiteral("Bearer abc"));
    EXPECT_EQ(await(sdk.tokenManager()->getToken()), QStringLiteral("Bearer abc"));

    // Sign-in by mail code differs from sign-in by password: a reply without a usable token throws
    // instead of returning false.
    sdk.recorder->reply({{"success", true}, {"data", {{"auth_data", ""}, {"token", ""}}}});
    EXPECT_THROW(await(sdk.loginWithMailVerify(QStringLiteral("code"))), ApiException);
    sdk.recorder->reply({{"success", true}, {"data", {{"auth_data", "mail-jwt"}}}});
    EXPECT_TRUE(await(sdk.loginWithMailVerify(QStringLiteral("code"))));
    EXPECT_EQ(secure.values.value(tokenKey), QStringLiteral("mail-jwt"));
}

TEST_F(BoardSdkTest, LogoutSendsNothingAndForgetsTheTokenEverywhere)
{
    await(init());
    await(sdk.saveToken(QStringLiteral("tok")));
    // Counted after the token is saved, so the comparison covers the logout alone.
    const auto calls = sdk.recorder->calls.size();
    EXPECT_TRUE(await(sdk.logout()));
    EXPECT_EQ(sdk.recorder->calls.size(), calls);
    EXPECT_FALSE(secure.values.contains(tokenKey));
    EXPECT_FALSE(prefs->contains(tokenKey));
    EXPECT_EQ(await(sdk.tokenManager()->getToken()), std::nullopt);
    EXPECT_EQ(sdk.tokenManager()->state(), AuthState::unauthenticated);

    // A secure store that keeps its copy is reported.
    await(sdk.saveToken(QStringLiteral("tok")));
    // Set after the save, so that only the removal meets the failing store.
    secure.failWrites = true;
    EXPECT_FALSE(await(sdk.logout()));
}

TEST_F(BoardSdkTest, MailLinkPassesTheOutcomeOn)
{
    await(init());
    // The service's 404 exception does not reach the caller here: it comes back as the
    // `unavailable` outcome.
    sdk.recorder->fail(ApiException(QStringLiteral("Not Found"), 404));
    EXPECT_EQ(await(sdk.sendLoginMailLink(QStringLiteral("a@b.c"))).outcome, MailLinkSendOutcome::unavailable);
}

} // namespace
} // namespace vesk::boardsdk
