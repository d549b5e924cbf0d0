#include "account/common/board_data_providers.h"
#include "account/features/ticket/imgbb_service.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/account/account_navigation.h"
#include "ui/account/ticket/ticket_detail_page_model.h"
#include "ui/account/ticket/ticket_page_model.h"
#include "ui/account/ticket/ticket_ports.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using test::await;
using test::StubPanel;

// The ticket screens' models against the stand-in panel of each kind, with the stand-in as the image host too.
class TicketFlowTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // The tests compare against English literals, so the language is fixed before a model
        // produces text.
        AppLocalizations::load(*Locale::parse(u"en"));
        boardsdk::HttpConfig config;
        config.userAgent = QStringLiteral("Vesk-Test/1.0");
        await(sdk.initialize(panel.baseUrl() + u'/', QStringLiteral("/api/v1"), config, {}, {}, {},
                             QString::fromLatin1(GetParam())));
        // A fatal failure here makes googletest skip the test body, yet TearDown still runs.
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password"))));
        // The models are given only the container, so this handle is how they reach the SDK. It
        // holds a plain pointer to the fixture's member, published once the login has succeeded.
        container.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 1});
        ImgBBService::setUploadHost(panel.baseUrl());
        picture = test::testHome() + QStringLiteral("/picture.png");
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("picture");
        file.close();

        TicketPorts ports;
        // Reads the member at each call, so a test can take the key away while a model exists.
        ports.imgbbApiKey = [this] { return key; };
        // Counts every request for a file, which lets a test prove that the picker was not opened.
        // An unset pick plays the user cancelling.
        ports.pickImage = [this]() -> Task<std::optional<QString>> {
            ++picks;
            co_return pick;
        };
        ports.routeExtra = [this] { return extra; };
        // Records the title and the confirm button as "title|confirm" and drops the text between
        // them. An unset answer stands for a dismissed dialog, which differs from a plain no.
        ports.confirm = [this](QString title, QString, QString confirm) -> Task<std::optional<bool>> {
            asked << title + u'|' + confirm;
            co_return answer;
        };
        ports.showError = [this](const QString &text) { notices << QStringLiteral("error ") + text; };
        ports.showSuccess = [this](const QString &text) { notices << QStringLiteral("success ") + text; };
        ports.back = [this] { routes << QStringLiteral("back"); };
        setTicketPorts(std::move(ports));
        // Only a push keeps its extra, the same member that routeExtra hands out, so a pushed page
        // would find the value its caller passed.
        setAccountNavigation({[this](const QString &l, const QVariant &) { routes << QStringLiteral("go ") + l; },
                              [this](const QString &l, const QVariant &e) {
                                  routes << QStringLiteral("push ") + l;
                                  extra = e;
                              }});
    }
    void TearDown() override
    {
        // The ports and navigation callbacks capture the fixture and the upload host is a static
        // setting, so all three are put back before the next test.
        setTicketPorts({});
        setAccountNavigation({});
        ImgBBService::setUploadHost(QStringLiteral("https://api.imgbb.com"));
        sdk.dispose();
    }

    // Lets the event loop run until `done` holds (bounded): the panel answers in real time.
    static bool settle(const std::function<bool()> &done, int limitMs = 15000)
    {
        // The condition is checked before each pass, so one that already holds costs no waiting; a
        // pass handles events for at most about 20 ms.
        QDeadlineTimer deadline(limitMs);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Asked once more, so a condition that came true in the last pass before the deadline
        // still counts.
        return done();
    }

    // The bodies of the panel requests whose target contains `part`, oldest first.
    QList<nlohmann::ordered_json> sent(const char *part)
    {
        QList<nlohmann::ordered_json> out;
        for (const auto &r : panel.requests()) {
            if (r["target"].get<std::string>().find(part) != std::string::npos) {
                // With exceptions off, a body that is empty or not JSON becomes a discarded value
                // instead of throwing. It still takes its place in the list, so the size is the
                // number of matching requests.
                out << nlohmann::ordered_json::parse(r["body"].get<std::string>(), nullptr, false);
            }
        }
        return out;
    }

    // Goes through the SDK instead of the sheet and takes the id of the last ticket listed, or 0
    // if there is none. It fetches the list itself, so it has to run before a test scripts a
    // one-time failure of that fetch.
    qint64 createTicket(const QString &subject)
    {
        EXPECT_TRUE(await(sdk.ticket()->createTicket(subject, QStringLiteral("first words"), 1)));
        const QList<boardsdk::TicketModel> tickets = await(sdk.ticket()->getTickets());
        return tickets.isEmpty() ? 0 : tickets.last().id;
    }

    // An empty conversation gives an empty map, so a lookup yields an invalid value and the check
    // fails instead of reading past the end.
    static QVariantMap lastMessage(const TicketDetailPageModel &page)
    {
        const QVariantList messages = page.messagesForQml();
        return messages.isEmpty() ? QVariantMap() : messages.last().toMap();
    }

    // Declaration order matters: the SDK takes pointers to both stores and the container holds one
    // to the SDK. Destruction runs backwards, so the container goes first, then the SDK, then the
    // stores and the panel.
    StubPanel panel{QString::fromLatin1(GetParam())};
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/p.json"));
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    ProviderContainer container;
    QString key = QStringLiteral("image-key");
    QString picture;
    std::optional<QString> pick;
    int picks = 0;
    QVariant extra;
    std::optional<bool> answer;
    QStringList asked;
    QStringList notices;
    QStringList routes;
};

TEST_P(TicketFlowTest, NewTicketsAppearInTheListAndOnlyOneMayBeOpen)
{
    TicketPageModel page(container);
    // Waits for loading to end, not for the wanted state, so that a wrong state is named by the
    // next check instead of running into the time limit.
    ASSERT_TRUE(settle([&] { return page.view() != QLatin1String("loading"); }));
    EXPECT_EQ(page.view(), QStringLiteral("empty"));

    {
        CreateTicketSheetModel sheet(container);
        sheet.subject = QStringLiteral("   ");
        sheet.description = QStringLiteral("text");
        await(sheet.runSubmit());
        EXPECT_EQ(notices, QStringList{QStringLiteral("error Title and content can't be empty")});
        // The refusal is local: a subject of three spaces counts as empty and no request leaves
        // the app.
        EXPECT_TRUE(sent("/user/ticket/save").isEmpty());
    }
    notices.clear();

    CreateTicketSheetModel sheet(container);
    // The spy has to be attached before the submit, since it counts only what is emitted
    // afterwards.
    QSignalSpy closed(&sheet, &CreateTicketSheetModel::submitted);
    sheet.subject = QStringLiteral("  VPN is slow ");
    sheet.description = QStringLiteral("  since Monday  ");
    sheet.priority = 2;
    await(sheet.runSubmit());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Ticket submitted")});
    const auto saved = sent("/user/ticket/save");
    ASSERT_EQ(saved.size(), 1);
    // Both texts are trimmed on the way out: "  VPN is slow " reaches the panel as "VPN is slow",
    // while the priority 2 travels unchanged as the level.
    EXPECT_EQ(saved[0]["subject"], "VPN is slow");
    EXPECT_EQ(saved[0]["message"], "since Monday");
    EXPECT_EQ(saved[0]["level"], 2);

    // The sheet's success reloads the list the page shows.
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("list"); }));
    // Taken with value(0), so an empty list gives an empty map and failing checks, not an index
    // out of range.
    const QVariantMap card = page.ticketsForQml().value(0).toMap();
    EXPECT_EQ(card[QStringLiteral("subject")], QStringLiteral("VPN is slow"));
    EXPECT_EQ(card[QStringLiteral("priorityLabel")], QStringLiteral("High"));
    EXPECT_EQ(card[QStringLiteral("stateLabel")], QStringLiteral("Awaiting reply"));
    EXPECT_EQ(card[QStringLiteral("time")], QStringLiteral("Just now"));

    // A second ticket while the first is open: the panel's refusal, and the sheet keeps what was typed.
    notices.clear();
    CreateTicketSheetModel second(container);
    second.subject = QStringLiteral("Another");
    second.description = QStringLiteral("more");
    await(second.runSubmit());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QLatin1String("error Submission failed: "))) << notices[0].toStdString();
    EXPECT_FALSE(notices[0].contains(QStringLiteral("127.0.0.1"))) << notices[0].toStdString();
    // The typed subject survives and the submitting flag is cleared, so the user can try again
    // from the same sheet.
    EXPECT_EQ(second.subject, QStringLiteral("Another"));
    EXPECT_FALSE(second.submitting());

    page.openTicket(card[QStringLiteral("id")].toLongLong());
    EXPECT_EQ(routes, QStringList{QStringLiteral("push /mine/tickets/conversation")});
    // The ticket id travels in the route's extra, not in the path.
    EXPECT_EQ(extra.toLongLong(), card[QStringLiteral("id")].toLongLong());
}

TEST_P(TicketFlowTest, UploadedPicturesTravelAsImageLinesOfTheTicket)
{
    CreateTicketSheetModel sheet(container);
    EXPECT_TRUE(sheet.imageUpload());
    pick = picture;
    // The same file three times gives three entries: equal pictures are not merged.
    await(sheet.runUpload());
    await(sheet.runUpload());
    await(sheet.runUpload());
    ASSERT_EQ(sheet.images().size(), 3);
    // Copied before the removal, because the expected message below needs the first and third
    // addresses by their old positions.
    const QStringList urls = sheet.images();
    // Index 1 is the middle picture, so the first and the third stay, in that order.
    sheet.removeImage(1);
    for (const QString &url : sheet.images()) {
        EXPECT_TRUE(url.startsWith(panel.baseUrl())) << url.toStdString();
    }

    // Too large a picture: the list is unchanged and the user reads why.
    QFile large(test::testHome() + QStringLiteral("/large.png"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that has to be refused.
    large.write(QByteArray(ImgBBService::maxBytes + 1, 'x'));
    large.close();
    pick = large.fileName();
    await(sheet.runUpload());
    // The prefix is localized, while the reason after it is the upload service's own text, shown
    // as it is.
    EXPECT_EQ(notices, QStringList{QStringLiteral("error Image upload failed: 图片不能超过 5MB")});
    EXPECT_EQ(sheet.images().size(), 2);
    EXPECT_FALSE(sheet.uploading());

    // A cancelled pick starts nothing.
    pick.reset();
    await(sheet.runUpload());
    EXPECT_EQ(sheet.images().size(), 2);

    sheet.subject = QStringLiteral("Screenshots");
    sheet.description = QStringLiteral("D");
    await(sheet.runSubmit());
    const auto saved = sent("/user/ticket/save");
    ASSERT_EQ(saved.size(), 1);
    // Each remaining picture follows the description on a line of its own. The two-argument arg
    // fills both places in one pass, so a percent sequence in the first address can't be mistaken
    // for a place marker.
    EXPECT_EQ(QString::fromStdString(saved[0]["message"].get<std::string>()),
              QStringLiteral("D\n![image](%1)\n![image](%2)").arg(urls[0], urls[2]));
}

TEST_P(TicketFlowTest, WithoutAKeyThereIsNoPictureButton)
{
    key.clear();
    CreateTicketSheetModel sheet(container);
    TicketDetailPageModel conversation(container);
    EXPECT_FALSE(sheet.imageUpload());
    EXPECT_FALSE(conversation.imageUpload());
    // A key removed after the sheet was built: the tap says so and asks for no file.
    key = QStringLiteral("image-key");
    CreateTicketSheetModel later(container);
    EXPECT_TRUE(later.imageUpload());
    key.clear();
    // Here the key was present at construction, in the conversation it was not; both uploads have
    // to end in the same notice.
    await(later.runUpload());
    await(conversation.runUpload());
    EXPECT_EQ(notices,
              QStringList(2, QStringLiteral("error Image upload is not configured, please contact the admin")));
    // The key is checked before the picker, so no file was asked for at all.
    EXPECT_EQ(picks, 0);
}

TEST_P(TicketFlowTest, AConversationWithRepliesAndClose)
{
    const qint64 id = createTicket(QStringLiteral("Cannot connect"));
    // This page gets its ticket from the route's extra when start() runs; the other tests pass the
    // id with setTicketId instead.
    extra = id;
    TicketDetailPageModel page(container);
    // Attached before start(), so that the scroll belonging to the first load is counted.
    QSignalSpy scrolled(&page, &TicketDetailPageModel::scrollToBottom);
    page.start();
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("data"); })) << page.error().toStdString();
    EXPECT_EQ(page.subject(), QStringLiteral("Cannot connect"));
    EXPECT_EQ(page.number(), QStringLiteral("#") + QString::number(id));
    EXPECT_EQ(page.stateLabel(), QStringLiteral("Awaiting reply"));
    EXPECT_FALSE(page.closed());
    EXPECT_EQ(page.messagesForQml().size(), 1);
    EXPECT_EQ(lastMessage(page)[QStringLiteral("isMe")], true);
    EXPECT_GE(scrolled.count(), 1) << "the newest message is brought into view";

    // Support has not answered yet: the panel refuses a second word, and the text stays.
    page.setReplyText(QStringLiteral("anyone?"));
    await(page.runSend());
    // Stops here if there is no notice, because the following checks index the list.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QLatin1String("error Reply failed: "))) << notices[0].toStdString();
    // The panel's reason, in its own words, without the status code of the exception's text form.
    EXPECT_TRUE(notices[0].endsWith(QLatin1String("Please wait for the technical enginneer to reply")) ||
                notices[0].endsWith(QStringLiteral("请等待技术支持回复")))
        << notices[0].toStdString();
    EXPECT_FALSE(notices[0].contains(QStringLiteral("错误码"))) << notices[0].toStdString();
    EXPECT_EQ(page.replyText(), QStringLiteral("anyone?"));
    // Emptied so that the check after the blank reply sees only what that reply caused.
    notices.clear();

    // Written straight into the panel, so the page learns of it only through the refresh. It also
    // lifts the refusal: the user's next reply is accepted.
    panel.staffReply({{"id", id}, {"message", "Please try another node."}});
    await(page.runRefresh());
    EXPECT_FALSE(page.refreshing());
    EXPECT_EQ(page.stateLabel(), QStringLiteral("Replied"));
    EXPECT_EQ(lastMessage(page)[QStringLiteral("isMe")], false);

    // Blanks send nothing.
    const qsizetype replies = sent("/user/ticket/reply").size();
    page.setReplyText(QStringLiteral("  \n "));
    await(page.runSend());
    EXPECT_EQ(sent("/user/ticket/reply").size(), replies);
    EXPECT_TRUE(notices.isEmpty());

    page.setReplyText(QStringLiteral(" It works now. "));
    await(page.runSend());
    EXPECT_TRUE(page.replyText().isEmpty());
    EXPECT_FALSE(page.sending());
    // Three messages are the ticket's first words, the staff reply and this one; the refused
    // "anyone?" was never stored.
    ASSERT_TRUE(settle([&] { return page.messagesForQml().size() == 3; }));
    EXPECT_EQ(lastMessage(page)[QStringLiteral("parts")].toList().value(0).toMap()[QStringLiteral("value")],
              QStringLiteral("It works now."));
    // The last request is the one to read, since the refused reply stands earlier in the same log.
    EXPECT_EQ(sent("/user/ticket/reply").back()["message"], "It works now.");

    // Not confirmed (no, or the dialog dismissed): nothing is sent.
    for (const std::optional<bool> given : {std::optional<bool>(false), std::optional<bool>()}) {
        // Covers both false and an unset answer; each round has to ask again, which gives the two
        // equal entries checked below.
        answer = given;
        await(page.runClose());
    }
    EXPECT_TRUE(sent("/user/ticket/close").isEmpty());
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("Close Ticket|Confirm Close")));

    answer = true;
    await(page.runClose());
    EXPECT_TRUE(page.closed()) << "the closed bar shows before the reload";
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Ticket closed")});
    // closed() is already true by now, so only status 1 in the ticket itself shows that the reload
    // has arrived.
    ASSERT_TRUE(settle([&] { return page.ticket() && page.ticket()->status == 1; }));
    EXPECT_EQ(page.stateLabel(), QStringLiteral("Closed"));
}

// A hostile panel's six hundred tickets and a conversation of six hundred messages, the newest a megabyte on one
// line: the list shows its first rows, the conversation its newest messages, long texts cut.
TEST_P(TicketFlowTest, HugeListsShowTheirFirstTicketsAndNewestMessagesWithLongTextsCut)
{
    // Builds a ticket in the panel's own JSON form; the same fields serve as a list row and, with
    // messages added, as a conversation.
    const auto ticket = [](int id, const std::string &subject) {
        return nlohmann::ordered_json{
            {"id", id},    {"user_id", 1},      {"subject", subject},       {"level", 1},
            {"status", 0}, {"reply_status", 0}, {"created_at", 1700000000}, {"updated_at", 1700000000}};
    };
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int id = 1; id <= 600; ++id) {
        // Only the first ticket has the long subject, because the first row is certain to be among
        // those shown.
        list.push_back(ticket(id, id == 1 ? std::string(10'000, 'S') : "help"));
    }
    // Scripted before the model is built, as its construction starts the load; the script is good
    // for one fetch.
    panel.script(
        {{"GET /api/v1/user/ticket/fetch", {{"json", {{"status", "success"}, {"data", list}}}, {"times", 1}}}});
    TicketPageModel tickets(container);
    ASSERT_TRUE(settle([&] { return tickets.view() == QLatin1String("list"); }));
    const QVariantList rows = tickets.ticketsForQml();
    ASSERT_EQ(rows.size(), 500);
    // 10,000 letters are cut to 500 with an ellipsis after them, 501 characters in all.
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("subject")).toString(), QString(500, u'S') + u'…');

    nlohmann::ordered_json detail = ticket(7, std::string(10'000, 'S'));
    detail["message"] = nlohmann::ordered_json::array();
    // Message times rise by one second with the id, so 600 is the newest. Its text is 1 << 20 =
    // 1,048,576 characters without a break, and the others are short, such as "m599".
    for (int i = 1; i <= 600; ++i) {
        detail["message"].push_back({{"id", i},
                                     {"ticket_id", 7},
                                     {"message", i == 600 ? std::string(1 << 20, 'x') : "m" + std::to_string(i)},
                                     {"created_at", 1700000000 + i},
                                     {"updated_at", 1700000000 + i},
                                     {"is_me", i % 2 == 0}});
    }
    // The same path now answers with one ticket object instead of an array, and without a limit on
    // how often.
    panel.script({{"GET /api/v1/user/ticket/fetch", {{"json", {{"status", "success"}, {"data", detail}}}}}});
    TicketDetailPageModel page(container);
    page.setTicketId(7);
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("data"); })) << page.error().toStdString();
    EXPECT_EQ(page.subject(), QString(500, u'S') + u'…');
    const QVariantList messages = page.messagesForQml();
    // Of ids 1 to 600 the newest 500 are 101 to 600, so the huge message has to be among those
    // kept.
    ASSERT_EQ(messages.size(), 500);
    // A message is delivered in parts, so the cut is measured on the sum of their lengths;
    // limiting each part alone would not be enough.
    qsizetype shown = 0;
    for (const QVariant &part : lastMessage(page).value(QStringLiteral("parts")).toList()) {
        shown += part.toMap().value(QStringLiteral("value")).toString().size();
    }
    EXPECT_GT(shown, 0);
    EXPECT_LE(shown, 20'004) << "the newest message, cut";
}

TEST_P(TicketFlowTest, FailedLoadsShowTheErrorAndRetryRecovers)
{
    // Created before the failure is scripted, because createTicket reads the list and would use up
    // the single refusal.
    const qint64 id = createTicket(QStringLiteral("Refund"));
    panel.script({{"GET /api/v1/user/ticket/fetch", {{"status", 500}, {"json", {{"message", "boom"}}}, {"times", 1}}}});
    TicketPageModel list(container);
    ASSERT_TRUE(settle([&] { return list.view() != QLatin1String("loading"); }));
    EXPECT_EQ(list.view(), QStringLiteral("error"));
    EXPECT_FALSE(list.error().isEmpty());
    EXPECT_FALSE(list.error().contains(QStringLiteral("127.0.0.1"))) << list.error().toStdString();
    // The scripted error applied to one request only, so this second load reaches the panel's real
    // list.
    list.retry();
    ASSERT_TRUE(settle([&] { return list.view() == QLatin1String("list"); }));

    // A reload keeps what is shown while it runs.
    list.refresh();
    // Checked with no event loop turn in between: the flag has to be set by the time refresh()
    // returns.
    EXPECT_TRUE(list.refreshing());
    EXPECT_EQ(list.view(), QStringLiteral("list"));
    ASSERT_TRUE(settle([&] { return !list.refreshing(); }));

    // Closing succeeds but the reload fails: the error, then the closed ticket after a retry.
    TicketDetailPageModel page(container);
    page.setTicketId(id);
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("data"); }));
    // Scripted only now that the page has its data, so the failure meets the reload after the
    // close and not the first load.
    panel.script({{"GET /api/v1/user/ticket/fetch", {{"status", 500}, {"json", {{"message", "boom"}}}, {"times", 1}}}});
    answer = true;
    await(page.runClose());
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("error"); }));
    EXPECT_TRUE(page.error().startsWith(QLatin1String("Load failed: "))) << page.error().toStdString();
    // The close itself went through on the panel, so loading again is enough to find the ticket
    // closed.
    page.retry();
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("data"); }));
    EXPECT_TRUE(page.closed());

    TicketDetailPageModel missing(container);
    // An id the panel has no ticket for; the page has to end in the error view and not stay
    // loading.
    missing.setTicketId(987654);
    ASSERT_TRUE(settle([&] { return missing.view() != QLatin1String("loading"); }));
    EXPECT_EQ(missing.view(), QStringLiteral("error"));
}

// The error views show the failure's own text: the panel's message and code, not a general sentence that a word
// of the message (here "timeout") happens to suggest.
TEST_P(TicketFlowTest, ErrorViewsShowThePanelsMessageAndCode)
{
    const qint64 id = createTicket(QStringLiteral("Refund"));
    // Each use answers one request, so the refusal is scripted again for the second page.
    const nlohmann::ordered_json refusal = {{"status", 500}, {"json", {{"message", "upstream timeout"}}}, {"times", 1}};
    // The expected form is the panel's message followed by the HTTP status in full-width brackets.
    const QString text = QStringLiteral("upstream timeout（错误码: 500）");
    panel.script({{"GET /api/v1/user/ticket/fetch", refusal}});
    TicketPageModel list(container);
    ASSERT_TRUE(settle([&] { return list.view() != QLatin1String("loading"); }));
    EXPECT_EQ(list.error(), text);

    panel.script({{"GET /api/v1/user/ticket/fetch", refusal}});
    TicketDetailPageModel page(container);
    page.setTicketId(id);
    ASSERT_TRUE(settle([&] { return page.view() != QLatin1String("loading"); }));
    // The conversation puts its own prefix before the text, while the list shows it bare.
    EXPECT_EQ(page.error(), QStringLiteral("Load failed: ") + text);
}

// Every new state of a shown conversation brings the newest message back into view, a refused reply included.
TEST_P(TicketFlowTest, EveryRebuildOfTheConversationScrollsToTheNewestMessage)
{
    const qint64 id = createTicket(QStringLiteral("Cannot connect"));
    TicketDetailPageModel page(container);
    page.setTicketId(id);
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("data"); }));
    // Attached after the first load, so the scrolls of opening the page stay out of the count.
    QSignalSpy scrolled(&page, &TicketDetailPageModel::scrollToBottom);
    panel.script({{"POST /api/v1/user/ticket/reply", {{"status", 500}, {"json", {{"message", "boom"}}}}}});
    page.setReplyText(QStringLiteral("anyone?"));
    await(page.runSend());
    // Each change of the sending state counts as a rebuild: one scroll as the flag goes up, one as
    // it comes down with the reply refused.
    EXPECT_EQ(scrolled.count(), 2) << "when the send starts and when it ends";
    EXPECT_EQ(page.replyText(), QStringLiteral("anyone?"));
    panel.reset();
}

TEST_P(TicketFlowTest, APictureInTheReplyFieldAndPlainLinks)
{
    const qint64 id = createTicket(QStringLiteral("Pictures"));
    // Holds a bare link and a picture, so this message is marked as markdown while the plain first
    // words are not; the flag is set per message.
    panel.staffReply({{"id", id}, {"message", "See https://help.example/x and ![shot](https://i.example/s.png)"}});
    TicketDetailPageModel page(container);
    page.setTicketId(id);
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("data"); }));
    const QVariantMap first = page.messagesForQml().value(0).toMap();
    EXPECT_EQ(first[QStringLiteral("markdown")], false);
    EXPECT_EQ(lastMessage(page)[QStringLiteral("markdown")], true);

    pick = picture;
    await(page.runUpload());
    // With an empty field the picture line stands alone. With "look" typed, a line break goes
    // between them, giving "look\n![image](".
    const QString line = page.replyText();
    EXPECT_TRUE(line.startsWith(QLatin1String("![image](") + panel.baseUrl())) << line.toStdString();
    EXPECT_TRUE(line.endsWith(u')'));
    EXPECT_FALSE(line.contains(u'\n'));
    page.setReplyText(QStringLiteral("look"));
    await(page.runUpload());
    EXPECT_TRUE(page.replyText().startsWith(QLatin1String("look\n![image]("))) << page.replyText().toStdString();
    EXPECT_FALSE(page.uploading());
}

TEST_P(TicketFlowTest, AClosedSheetIsToldNothingOfItsSubmit)
{
    TicketPageModel page(container);
    ASSERT_TRUE(settle([&] { return page.view() == QLatin1String("empty"); }));
    // The delay keeps the request running long enough for the sheet to be closed and destroyed
    // before the answer comes.
    panel.script({{"POST /api/v1/user/ticket/save", {{"delayMs", 300}}}});
    {
        CreateTicketSheetModel sheet(container);
        sheet.subject = QStringLiteral("Late");
        sheet.description = QStringLiteral("sheet closed");
        // Started without being awaited, unlike runSubmit elsewhere, so that the sheet can go
        // while its submit is still under way.
        sheet.submit();
        QCoreApplication::processEvents();
        sheet.close();
    }
    // The ticket is created, but no notice follows and the list learns of it only at its next reload.
    ASSERT_TRUE(settle([&] { return !sent("/user/ticket/save").isEmpty(); }));
    // Past the panel's delayed answer.
    settle([] { return false; }, 1200);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    // Still empty although the panel holds the ticket: a closed sheet doesn't trigger the reload
    // that a successful one does.
    EXPECT_EQ(page.view(), QStringLiteral("empty"));
    await(page.runRefresh());
    EXPECT_EQ(page.view(), QStringLiteral("list"));
}

INSTANTIATE_TEST_SUITE_P(PanelKinds, TicketFlowTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account
