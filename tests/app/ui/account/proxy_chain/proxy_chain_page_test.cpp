/*
 * Tests the proxy chain page from its models up to real windows: the issue banner, the picker that
 * fills the entry and exit slots, the form that builds a node record, and the add-node sheet. The
 * fixture backs the chain provider with a store file in a temporary directory, a fake secure store
 * and a controller that does nothing, and collects the notices a user would see. Tests that edit
 * the chain get its notifier through chain(), which waits for the first load. They then act on a
 * model and settle the virtual clock before checking, since changes land asynchronously. The last
 * tests open the QML in a window and drag the sheets with the mouse.
 */
#include "ui/account/proxy_chain/add_node_sheet_model.h"
#include "ui/account/proxy_chain/proxy_chain_page_model.h"

#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "app/state/groups_support.h"
#include "app/state/state_fixture.h"
#include "app/ui/views/qml_page.h"
#include "common/app_localizations.h"
#include "platform/secure_store_fake.h"
#include "state/app_state_providers.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/widgets/card.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace vesk::account {
namespace {

using test::await;
using test::group;

// Lets chain changes run to their end with no proxy core: each call completes at once, and
// changeProxy reports success for any group and node.
class NoController final : public ProxyChainController {
public:
    Task<void> setupClashConfig() override { co_return; }
    Task<void> updateGroups() override { co_return; }
    Task<bool> changeProxy(QString, QString) override { co_return true; }
};

Json socks(const char *name)
{
    return Json{{"name", name}, {"type", "socks5"}, {"server", "1.2.3.4"}, {"port", 1080}};
}

class ChainPage : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        // Makes this container the process-wide root. TearDown clears the pointer again, as the
        // container does not outlive the test.
        ProviderContainer::setRoot(&c);
        // The last build result lives in a singleton, so what an earlier test left there has to be
        // reset.
        ProxyChainLastBuild::instance().set(ProxyChainBuild::notActive);
        auto environment = std::make_shared<ProxyChainEnvironment>();
        // Each call makes a new store, but all of them work on the same file and the same key, so
        // what one writes another can read.
        environment->makeStore = [this] {
            return std::make_shared<ProxyChainStore>(dir.filePath(QStringLiteral("proxy_chain.json")),
                                                     std::make_shared<EncryptedProfileFiles>(&key));
        };
        environment->controller = [this]() -> ProxyChainController * { return &controller; };
        // Must be in place before anything reads the chain provider, because the provider takes
        // its store and controller from here.
        c.read(proxyChainEnvironmentProvider.notifier()).setState(environment);
        // The one group supplies HK as a node from a provider, as opposed to the nodes a test adds
        // by hand.
        notifier(groupsProvider).setValue({group(QStringLiteral("Proxy"), {QStringLiteral("HK")})});
        sources.notify = [this](const QString &text) { notices << text; };
    }
    void TearDown() override
    {
        ProviderContainer::setRoot(nullptr);
        StateFixture::TearDown();
    }

    ProxyChainNotifier &chain()
    {
        // Reading the provider starts the load of the saved chain. Waiting for it here means a
        // test edits the loaded state and not one that is about to be replaced.
        ProxyChainNotifier &n = c.read(proxyChainProvider.notifier());
        await(n.firstLoad(), &clock);
        return n;
    }
    static QStringList namesWhere(const QVariantList &cards, bool disabled)
    {
        QStringList names;
        for (const QVariant &card : cards) {
            // A card without a "disabled" entry counts as enabled, because toBool() on a missing
            // value gives false.
            if (card.toMap().value(QStringLiteral("disabled")).toBool() == disabled) {
                names << card.toMap().value(QStringLiteral("name")).toString();
            }
        }
        return names;
    }

    test::VirtualClock clock;
    QTemporaryDir dir;
    platform::FakeSecureStore secure;
    // The lambda is called on the spot to fill the hooks. It uses `dir` and takes the address of
    // `secure`, so both have to be declared above `key`: members are built in the order of
    // declaration and destroyed in reverse.
    ProfileKey key{[this] {
        ProfileKey::Hooks hooks;
        hooks.secureStore = &secure;
        hooks.keyFilePath = dir.filePath(QStringLiteral(".k"));
        hooks.removeLegacyPreference = [](const QString &) {};
        return hooks;
    }()};
    NoController controller;
    ProxyChainPageSources sources;
    QStringList notices;
};

TEST(ProxyChainIssueMessage, ReasonLinesThenWhatToDo)
{
    const AppLocalizations t;
    // The three fields are a missing entry, a missing exit and an exit that sits in a provider.
    // Each one that is set adds a line, and the last line is advice: to tap if the flag is true,
    // to choose again if it is false.
    const ProxyChainIssue both{QStringLiteral("A"), QStringLiteral("B"), QString()};
    EXPECT_EQ(proxyChainIssueMessage(both, true), t.chainMissingEntry(QStringLiteral("A")) + u'\n' +
                                                      t.chainMissingExit(QStringLiteral("B")) + u'\n' +
                                                      t.chainNotActiveTapHint());
    const ProxyChainIssue provider{QString(), QString(), QStringLiteral("P")};
    EXPECT_EQ(proxyChainIssueMessage(provider, false),
              t.chainExitInProvider(QStringLiteral("P")) + u'\n' + t.chainNotActiveReselect());
}

TEST_F(ChainPage, BannerFollowsTheIssueAndOpensOnlyWhenTappable)
{
    ProxyChainIssueBannerModel banner(&c);
    QSignalSpy opened(&banner, &ProxyChainIssueBannerModel::openRequested);
    EXPECT_FALSE(banner.shown());
    c.read(proxyChainIssueProvider.notifier()).setState(ProxyChainIssue{QStringLiteral("A"), QString(), QString()});
    EXPECT_TRUE(banner.shown());
    banner.open();
    // The banner is visible at this point, yet open() does nothing until it is made tappable. The
    // same switch changes the last line of its message.
    EXPECT_EQ(opened.count(), 0);
    banner.setTappable(true);
    EXPECT_TRUE(banner.message().endsWith(AppLocalizations().chainNotActiveTapHint()));
    banner.open();
    EXPECT_EQ(opened.count(), 1);
    c.read(proxyChainIssueProvider.notifier()).setState(std::nullopt);
    EXPECT_FALSE(banner.shown());
    EXPECT_TRUE(banner.message().isEmpty());
}

TEST_F(ChainPage, PickerDisablesTheOtherSlotsNodeAndOwnNodesAmongProviders)
{
    ProxyChainNotifier &n = chain();
    await(n.addManual(socks("B")), &clock);
    await(n.addManual(socks("A")), &clock);
    // B is now both an own node and a member of the group, which is the duplicate the picker has
    // to catch.
    notifier(groupsProvider).setValue({group(QStringLiteral("Proxy"), {QStringLiteral("HK"), QStringLiteral("B")})});
    await(n.setEntry(QStringLiteral("A")), &clock);
    ProxyChainPageModel page(&c, sources);

    // false opens the picker for the exit slot and true for the entry slot. A already fills the
    // entry, so it is disabled here among the own nodes. B is disabled only in the provider list
    // and can still be picked as an own node.
    page.openPicker(false);
    EXPECT_EQ(namesWhere(page.ownNodes(), true), QStringList{QStringLiteral("A")});
    EXPECT_EQ(namesWhere(page.providerNodes(), true), QStringList{QStringLiteral("B")}) << "listed as an own node";
    // A refused pick returns false and tells the user why through a notice.
    EXPECT_FALSE(page.pick(QStringLiteral("A")));
    EXPECT_EQ(notices, QStringList{AppLocalizations().entryExitSameNode()});

    page.openPicker(true);
    // The exit is still empty, so nothing clashes. The slot's own current node, A, stays enabled
    // and can be picked again.
    EXPECT_TRUE(namesWhere(page.ownNodes(), true).isEmpty());
    QSignalSpy done(&page, &ProxyChainPageModel::pickerDone);
    EXPECT_TRUE(page.pick(QStringLiteral("A")));
    // pick() returns before the change is saved; pickerDone follows once the clock has run the
    // pending work.
    clock.settle();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(page.entryName(), QStringLiteral("A"));

    EXPECT_TRUE(page.pick(QStringLiteral("HK")));
    page.openPicker(false);
    EXPECT_TRUE(page.pick(QStringLiteral("B")));
    clock.settle();
    // The chain is active only with both slots filled: HK as the entry and B as the exit.
    EXPECT_TRUE(page.active());
    // Deleting the node of the other slot from inside the picker clears that slot.
    page.openPicker(true);
    page.removeNode(QStringLiteral("B"));
    clock.settle();
    EXPECT_TRUE(page.exitName().isNull());
    EXPECT_FALSE(page.active());

    // Without groups the provider list is empty, while the own nodes do not depend on groups. Only
    // A is left of them, since B was deleted above.
    notifier(groupsProvider).setValue({});
    EXPECT_TRUE(page.providerNodes().isEmpty());
    EXPECT_EQ(page.ownNodes().size(), 1);
}

TEST_F(ChainPage, DiscardTakesTheLockedBannerAwayAtOnce)
{
    QFile file(dir.filePath(QStringLiteral("proxy_chain.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is neither an encrypted file nor valid JSON, so the load cannot read it and the
    // page reports locked data. It has to be on disk before chain() triggers the first load.
    file.write("{not json");
    file.close();
    ProxyChainPageModel page(&c, sources);
    clock.settle();
    test::drainEvents();
    chain();
    clock.settle();
    EXPECT_TRUE(page.locked());
    // There is deliberately no settle between this call and the check: the lock has to go in the
    // same step and not after some queued work.
    page.discardLockedData();
    EXPECT_FALSE(page.locked());
}

ManualNodeForm formOf(const char *type, std::initializer_list<std::pair<const char *, const char *>> texts = {},
                      const char *port = "443")
{
    ManualNodeForm form;
    form.type = QString::fromLatin1(type);
    form.name = QStringLiteral(" My node ");
    form.server = QStringLiteral(" 1.2.3.4 ");
    form.port = QString::fromLatin1(port);
    for (const auto &[key, value] : texts) {
        form.texts[QString::fromLatin1(key)] = QString::fromUtf8(value);
    }
    return form;
}

TEST(AddNodeForm, RecordsAndRefusals)
{
    const AppLocalizations t;
    // 0 and 65536 lie just outside the valid range of 1 to 65535. Text that is not a number and an
    // empty port give the same message as they do.
    for (const char *port : {"0", "65536", "abc", ""}) {
        EXPECT_EQ(buildManualNode(formOf("socks5", {}, port)).error(), t.fillNameServerPort()) << port;
    }
    EXPECT_EQ((*buildManualNode(formOf("socks5", {}, "65535")))["port"], 65535);
    // With only the private key given, the message lists the other required fields, joined by "、".
    // The pre-shared key is optional and is not named.
    EXPECT_EQ(buildManualNode(formOf("wireguard", {{"private-key", "k"}})).error(),
              t.stillNeedToFill(t.publicKey() + QStringLiteral("、") + t.ipAddress()));

    struct Case {
        const char *label;
        ManualNodeForm form;
        const char *record;
    };
    // A path typed for ws must not end up in the record once the transport is grpc. The ws form
    // below has only blanks as its path, which counts as no path, so its record has no ws options
    // either.
    ManualNodeForm grpc = formOf("vmess", {{"uuid", "u"}, {"ws-path", "/typed"}});
    grpc.choices[QStringLiteral("network")] = QStringLiteral("grpc");
    ManualNodeForm ws = formOf("vmess", {{"uuid", "u"}, {"ws-path", "  "}});
    ws.choices[QStringLiteral("network")] = QStringLiteral("ws");
    ManualNodeForm tuic = formOf("tuic", {{"uuid", "u"}});
    tuic.choices[QStringLiteral("cc")] = QStringLiteral("cubic");
    // Optional fields left blank are dropped from the record, but a required value can stay as an
    // empty string: tuic without a password still writes "password":"". For hysteria2 the obfs
    // text acts as a switch: "x" turns it on and is written as "salamander", and without it the
    // obfs password is dropped as well.
    const Case cases[] = {
        {"socks5 with optional credentials left out", formOf("socks5", {{"password", " p "}}),
         R"({"name":"My node","type":"socks5","server":"1.2.3.4","port":443,"udp":true,"password":"p"})"},
        {"http is never tls", formOf("http"),
         R"({"name":"My node","type":"http","server":"1.2.3.4","port":443,"udp":true,"tls":false})"},
        {"vless reality without sni or short id", formOf("vless", {{"uuid", "id"}, {"pbk", "PUB"}}),
         R"({"name":"My node","type":"vless","server":"1.2.3.4","port":443,"udp":true,"uuid":"id","tls":true,"reality-opts":{"public-key":"PUB"}})"},
        {"vmess ws with an empty path", ws,
         R"({"name":"My node","type":"vmess","server":"1.2.3.4","port":443,"udp":true,"uuid":"u","alterId":0,"cipher":"auto","network":"ws"})"},
        {"vmess grpc ignores a typed path", grpc,
         R"({"name":"My node","type":"vmess","server":"1.2.3.4","port":443,"udp":true,"uuid":"u","alterId":0,"cipher":"auto","network":"grpc"})"},
        {"hysteria2 obfs password without obfs", formOf("hysteria2", {{"password", "p"}, {"obfs-password", "o"}}),
         R"({"name":"My node","type":"hysteria2","server":"1.2.3.4","port":443,"udp":true,"password":"p"})"},
        {"hysteria2 obfs is always salamander",
         formOf("hysteria2", {{"password", "p"}, {"obfs", "x"}, {"obfs-password", "o"}}),
         R"({"name":"My node","type":"hysteria2","server":"1.2.3.4","port":443,"udp":true,"password":"p","obfs":"salamander","obfs-password":"o"})"},
        {"ss takes the default cipher", formOf("ss", {{"password", "p"}}),
         R"({"name":"My node","type":"ss","server":"1.2.3.4","port":443,"udp":true,"cipher":"aes-128-gcm","password":"p"})"},
        {"tuic", tuic,
         R"({"name":"My node","type":"tuic","server":"1.2.3.4","port":443,"udp":true,"uuid":"u","password":"","congestion-controller":"cubic"})"},
        {"wireguard",
         formOf("wireguard", {{"private-key", "a"}, {"public-key", "b"}, {"ip", "10.0.0.2"}, {"psk", "c"}}),
         R"({"name":"My node","type":"wireguard","server":"1.2.3.4","port":443,"udp":true,"private-key":"a","public-key":"b","ip":"10.0.0.2","pre-shared-key":"c"})"},
    };
    for (const Case &c : cases) {
        const auto record = buildManualNode(c.form);
        // Stops here on a refusal, because the next line dereferences the result.
        ASSERT_TRUE(record.has_value()) << c.label << ": " << record.error().toStdString();
        // Compares the serialised text, so the order of the keys counts as well as their values.
        EXPECT_EQ(record->dump(), c.record) << c.label;
    }
}

// In another language the fixed labels stay as they are and the others follow it.
TEST(AddNodeForm, FieldLabelsPerProtocol)
{
    // In English t.password() would equal the fixed label "Password", and a field using the wrong
    // one of the two would go unnoticed.
    AppLocalizations::load(Locale{QStringLiteral("ja"), std::nullopt, std::nullopt});
    const AppLocalizations t;
    const auto optional = [&t](const QString &label) { return label + QStringLiteral(" (") + t.optional() + u')'; };
    const QString password = QStringLiteral("Password");
    const QString sni = QStringLiteral("SNI");
    const QString uuid = QStringLiteral("UUID");
    struct Case {
        const char *type;
        QStringList labels;
    };
    const Case cases[] = {
        {"socks5", {optional(t.username()), optional(t.password())}},
        {"http", {optional(t.username()), optional(t.password())}},
        {"vless", {uuid, sni, t.realityPublicKey(), optional(QStringLiteral("Short ID")), QStringLiteral("Flow")}},
        {"vmess", {uuid, t.transport(), optional(t.wsPath()), optional(t.grpcServiceName())}},
        {"ss", {t.cipher(), t.password()}},
        {"trojan", {password, sni}},
        {"hysteria2", {t.passwordAuth(), sni, optional(QStringLiteral("obfs")), optional(t.obfsPassword())}},
        {"tuic", {uuid, password, sni, t.congestionControl()}},
        {"wireguard", {t.privateKey(), t.peerPublicKey(), t.localIp(), optional(t.preSharedKey())}},
    };
    ASSERT_NE(t.password(), password) << "the language must tell the two kinds of label apart";
    // Made without a container, since the list of fields depends only on the chosen type and the
    // language.
    AddNodeSheetModel sheet;
    for (const Case &c : cases) {
        sheet.setType(QString::fromLatin1(c.type));
        QStringList labels;
        for (const QVariant &field : sheet.fields()) {
            labels << field.toMap().value(QStringLiteral("label")).toString();
        }
        EXPECT_EQ(labels, c.labels) << c.type;
    }
    // The language is process-wide, so it is set back to English for the tests that follow.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
}

TEST_F(ChainPage, SheetKeepsInputsAcrossProtocolsAndClosesAfterSaving)
{
    chain();
    AddNodeSheetModel sheet(&c, sources);
    QSignalSpy done(&sheet, &AddNodeSheetModel::done);
    // Typed text is kept under the name of its field and not per protocol, so a password entered
    // for trojan is still there after the switch to ss. A choice nobody has made reports its
    // default.
    sheet.setType(QStringLiteral("trojan"));
    sheet.setText(QStringLiteral("password"), QStringLiteral("secret"));
    sheet.setType(QStringLiteral("ss"));
    EXPECT_EQ(sheet.text(QStringLiteral("password")), QStringLiteral("secret"));
    EXPECT_EQ(sheet.choice(QStringLiteral("cipher")), QStringLiteral("aes-128-gcm"));
    // An empty type is not stored but falls back to socks5.
    sheet.setType(QString());
    EXPECT_EQ(sheet.type(), QStringLiteral("socks5"));

    // Port 0 is refused: the call returns false and done is not emitted, so the sheet stays open
    // with its inputs.
    EXPECT_FALSE(sheet.saveManual(QStringLiteral("x"), QStringLiteral("h"), QStringLiteral("0")));
    EXPECT_EQ(done.count(), 0);
    // DIRECT is the name of a built-in outbound in Clash configurations, so the node is stored as
    // "DIRECT 2".
    EXPECT_TRUE(sheet.saveManual(QStringLiteral(" DIRECT "), QStringLiteral("h"), QStringLiteral("1080")));
    clock.settle();
    EXPECT_EQ(done.count(), 1);
    // The snack bar names the node as typed, though it is stored under a free name.
    EXPECT_EQ(notices.last(), AppLocalizations().savedNodeName(QStringLiteral("DIRECT")));
    EXPECT_EQ(c.read(proxyChainProvider).nodes.front()["name"], "DIRECT 2");

    sheet.parseAndAdd(QStringLiteral("nothing here"));
    clock.settle();
    // Unlike a refused form, a paste without any valid link still closes the sheet, and the notice
    // explains the result.
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(notices.last(), AppLocalizations().noValidNodesParsed());
    // One link per line, with the node's name after the #. The two use different protocols and are
    // added in a single step.
    sheet.parseAndAdd(QStringLiteral("socks5://1.1.1.1:1#P\nhttps://h.example.com:443#Q"));
    // The sheet closes once the nodes are saved, which happens off the event loop.
    QElapsedTimer waited;
    waited.start();
    // The virtual clock does not drive work on other threads, so this waits in real time and gives
    // up after 5000 ms.
    while (done.count() < 3 && waited.elapsed() < 5000) {
        clock.settle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(done.count(), 3);
    EXPECT_EQ(notices.last(), AppLocalizations().nodesAddedCount(2));
}

TEST_F(ChainPage, SheetRefusesAPasteOverTheLimitAndStaysOpen)
{
    chain();
    AddNodeSheetModel sheet(&c, sources);
    QSignalSpy done(&sheet, &AddNodeSheetModel::done);
    // Both counts are compared with these starting values, so the test does not rest on what the
    // setup itself may add.
    const auto nodesBefore = c.read(proxyChainProvider).nodes.size();
    const auto noticesBefore = notices.size();
    const QString link = QStringLiteral("socks5://1.1.1.1:1#P\n");
    // The first line is a valid link, and the blanks bring the text to exactly one character over
    // the limit. A check made after trimming would let it through and add a node, so this shows
    // that the raw length is what counts.
    sheet.parseAndAdd(link + QString(maxPastedLinksLength - link.size() + 1, u' '));
    clock.settle();
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(c.read(proxyChainProvider).nodes.size(), nodesBefore);
    ASSERT_EQ(notices.size(), noticesBefore + 1);
    EXPECT_EQ(notices.last(), pastedLinksTooLong());
    // The snack bar says why, and the limit, in the UI language.
    AppLocalizations::load(Locale{QStringLiteral("zh_CN"), std::nullopt, std::nullopt});
    EXPECT_EQ(pastedLinksTooLong(), QStringLiteral("粘贴的内容过长(最多 1000000 个字符),请分批粘贴。"));
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    EXPECT_EQ(pastedLinksTooLong(),
              QStringLiteral("The pasted text is too long (at most 1000000 characters). Paste the links in smaller "
                             "batches."));
}

// The page, its picker and the add-node sheet in a real window, light and dark, without a QML warning.
TEST_F(ChainPage, QmlOpensWithoutWarnings)
{
    ProxyChainNotifier &n = chain();
    await(n.addManual(socks("Home")), &clock);
    // The entry is a provider node and the exit an own node, so the page draws both kinds at once.
    await(n.setEntry(QStringLiteral("HK")), &clock);
    await(n.setExit(QStringLiteral("Home")), &clock);
    // The banner only shows while there is an issue, so one is set to have it drawn.
    c.read(proxyChainIssueProvider.notifier()).setState(ProxyChainIssue{QString(), QStringLiteral("Gone"), QString()});
    for (const bool dark : {false, true}) {
        ProxyChainPageModel page(&c, sources);
        ProxyChainIssueBannerModel banner(&c);
        QQmlEngine engine;
        // Each engine has its own KitColors singleton, so the colour scheme is set anew for each
        // one, before the page is loaded. The call returns null if the engine has no such type.
        if (auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors")))
            colors->setDark(dark);
        engine.rootContext()->setContextProperty(QStringLiteral("testChain"), &page);
        engine.rootContext()->setContextProperty(QStringLiteral("testBanner"), &banner);
        // The picker and the sheet are opened as soon as the page is complete, so that their
        // contents are drawn too and any warning from them is caught.
        test::openPageWithoutWarnings(
            engine,
            "import QtQuick\nimport Vesk\nItem { anchors.fill: parent\n"
            "ProxyChainView { id: view; anchors.fill: parent; chain: testChain; banner: testBanner }\n"
            "AddNodeSheet { id: add }\n"
            "Component.onCompleted: { testChain.openPicker(false); add.open() } }",
            {420, 760}, clock);
    }
}

// The sheets open at their own height, their handle pulls them up to their maximum and no further, and pulling
// them down low closes them; they open again at their starting height.
TEST_F(ChainPage, SheetsDragUpToTheirMaximumAndCloseWhenPulledDown)
{
    ProxyChainPageModel page(&c, sources);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("testChain"), &page);
    const QSize size(420, 800);
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport Vesk\nItem { anchors.fill: parent\n"
        "ProxyChainPicker { objectName: 'picker'; chain: testChain }\n"
        "AddNodeSheet { objectName: 'addNode' } }",
        size, clock, [&](QQuickWindow &window, QObject &root) {
            struct Case {
                const char *name;
                double initial, maximum;
            };
            // With a height of 800 the picker opens at 560 and can grow to 736; the add-node sheet
            // opens at 624 and can grow to 760.
            for (const Case &sheetCase : {Case{"picker", 0.7, 0.92}, Case{"addNode", 0.78, 0.95}}) {
                QObject *sheet = root.findChild<QObject *>(QString::fromLatin1(sheetCase.name));
                ASSERT_NE(sheet, nullptr) << sheetCase.name;
                // Sheet animations follow the virtual clock, while mouse and layout events go
                // through the real event loop, so both are advanced in turns.
                const auto settle = [this] {
                    for (int i = 0; i < 30; ++i) {
                        clock.settle();
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    }
                };
                // Looked up again before each drag, because the handle moves with the sheet. The
                // result is the handle's centre in scene coordinates, which the mouse events use,
                // or a null point if there is no handle.
                const auto handle = [&] {
                    auto *background = sheet->property("background").value<QQuickItem *>();
                    auto *item =
                        background ? background->findChild<QQuickItem *>(QStringLiteral("sheetHandle")) : nullptr;
                    return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
                };
                const auto drag = [&](int dy) {
                    const QPoint from = handle();
                    QTest::mousePress(&window, Qt::LeftButton, {}, from);
                    // Moves in ten steps, so the sheet sees a drag and not a single jump. Offsets
                    // count from the point of the press, not from the moving handle, and
                    // multiplying before dividing makes the last step land exactly on dy.
                    for (int step = 1; step <= 10; ++step) {
                        QTest::mouseMove(&window, from + QPoint(0, dy * step / 10), 20);
                        settle();
                    }
                    QTest::mouseRelease(&window, Qt::LeftButton, {}, from + QPoint(0, dy), 20);
                    settle();
                };
                QMetaObject::invokeMethod(sheet, "open");
                settle();
                ASSERT_TRUE(sheet->property("visible").toBool()) << sheetCase.name;
                EXPECT_NEAR(sheet->property("height").toDouble(), size.height() * sheetCase.initial, 1);
                // Without this check a missing handle would go unnoticed, and the drags would
                // press at the window's corner.
                ASSERT_FALSE(handle().isNull());

                // 600 is far more than the room left, which is 176 for the picker and 136 for the
                // add-node sheet, so the height can only match if the sheet stops at its maximum.
                drag(-600);
                EXPECT_TRUE(sheet->property("visible").toBool()) << sheetCase.name;
                EXPECT_NEAR(sheet->property("height").toDouble(), size.height() * sheetCase.maximum, 1);

                // Pulls the picker from 736 down to about 36, low enough that letting go closes
                // it.
                drag(700);
                EXPECT_FALSE(sheet->property("opened").toBool()) << sheetCase.name;
                // Lets the closing animation finish, so the next open() starts from a sheet that
                // is fully closed.
                settle();

                QMetaObject::invokeMethod(sheet, "open");
                settle();
                // The height reached by dragging must not be remembered from one opening to the
                // next.
                EXPECT_NEAR(sheet->property("height").toDouble(), size.height() * sheetCase.initial, 1);
                // Closed again so that it does not cover the next sheet and take its mouse events.
                QMetaObject::invokeMethod(sheet, "close");
                settle();
            }
        });
}

} // namespace
} // namespace vesk::account
