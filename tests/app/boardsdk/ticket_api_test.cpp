/*
 * Holds both ticket adapters to one set of expectations, with scripted replies in place of a
 * panel. A test queues envelopes or failures, awaits the API call, then compares the returned
 * models and the requests that were recorded. Answers are taken in the order they were queued, so
 * each reply must be scripted before the call that needs it; a call that finds the queue empty
 * ends in a NetworkException. Where the adapters differ, the v2board flag picks the expected text,
 * body or exception type.
 */
#include "boardsdk/adapters/ticket_adapter.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "recording_http_service.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vesk::boardsdk {
namespace {

using test::RecordingHttpService;
using vesk::test::await;

// The name ends up in the generated test name, so it may hold only letters, digits and underscores
// and must differ between the families.
struct TicketFamily {
    const char *name;
    bool v2board;
    std::function<std::unique_ptr<TicketApi>(std::shared_ptr<HttpService>)> make;
};

class TicketApiTest : public ::testing::TestWithParam<TicketFamily> {
protected:
    // Must stay declared before api: member initialisers run in declaration order and make(http)
    // reads it. The fixture keeps its own reference, so it can still queue answers and inspect
    // calls once the adapter holds the service.
    std::shared_ptr<RecordingHttpService> http = RecordingHttpService::make();
    std::unique_ptr<TicketApi> api = GetParam().make(http);
    bool v2board = GetParam().v2board;
};

// Shared by the tests, which copy it before changing a field. The null message and the fractional
// created_at are there for the mapping checks of the list.
const Json ticket = {
    {"id", 12},          {"level", 2},         {"reply_status", 1},          {"status", 0},
    {"subject", "Slow"}, {"message", nullptr}, {"created_at", 1700000000.5}, {"updated_at", 1700000100},
    {"user_id", 7}};

TEST_P(TicketApiTest, ListsTicketsInThePanelsOrder)
{
    Json second = ticket;
    second["id"] = 13;
    second["message"] = "hello";
    http->reply({{"success", true}, {"data", Json::array({ticket, second})}});
    const auto tickets = await(api->getTickets());
    ASSERT_EQ(http->calls.size(), 1);
    EXPECT_EQ(http->calls[0].method, "GET");
    EXPECT_EQ(http->calls[0].path, QStringLiteral("/user/ticket/fetch"));
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets[0].id, 12);
    EXPECT_EQ(tickets[0].message, QString());
    // The fraction is dropped: 1700000000.5 on the wire becomes the whole second 1700000000.
    EXPECT_EQ(tickets[0].createdAt, QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(tickets[1].message, QStringLiteral("hello"));

    // A successful envelope with null data counts as an empty list, not as an error.
    http->reply({{"success", true}, {"data", nullptr}});
    EXPECT_TRUE(await(api->getTickets()).isEmpty());
}

TEST_P(TicketApiTest, OneMalformedTicketFailsTheListWithTheFamilysPrefix)
{
    const QString prefix =
        v2board ? QStringLiteral("V2Board 获取工单列表失败: ") : QStringLiteral("获取工单列表时发生错误: ");
    Json textDate = ticket;
    textDate["created_at"] = "1700000000";
    // Three ways to be malformed: a ticket whose date is text, an object where the list belongs,
    // and a list entry that is a number.
    for (const Json &data : {Json::array({textDate}), Json{{"id", 1}}, Json::array({1})}) {
        http->reply({{"success", true}, {"data", data}});
        try {
            await(api->getTickets());
            ADD_FAILURE() << data.dump();
        } catch (const ApiException &e) {
            EXPECT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
            // A reading failure carries no code, unlike an error reported by the panel, which
            // keeps its own.
            EXPECT_EQ(e.code(), std::nullopt);
        }
    }
}

TEST_P(TicketApiTest, PanelErrorsPassUnchanged)
{
    // The scripted exception is thrown inside the service call and must come out of the adapter
    // with its text and code intact, without the prefix used for reading failures.
    http->fail(ApiException(QStringLiteral("工单不存在"), 422));
    try {
        await(api->closeTicket(12));
        ADD_FAILURE();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("工单不存在"));
        EXPECT_EQ(e.code(), 422);
    }
    // A network failure keeps its type too; wrapping it in an ApiException would fail here.
    http->fail(NetworkException(QStringLiteral("Connection refused")));
    EXPECT_THROW(await(api->replyTicket(12, QStringLiteral("x"))), NetworkException);
}

TEST_P(TicketApiTest, ChangingOperationsSendTheFamilysBodies)
{
    http->reply({{"success", true}, {"data", true}});
    EXPECT_TRUE(await(api->createTicket(QStringLiteral("Slow"), QStringLiteral("Please help"), 2)));
    http->reply({{"success", true}, {"data", true}});
    EXPECT_TRUE(await(api->replyTicket(12, QStringLiteral("More"))));
    http->reply({{"success", true}, {"data", true}});
    EXPECT_TRUE(await(api->closeTicket(12)));

    ASSERT_EQ(http->calls.size(), 3);
    const auto &create = http->calls[0];
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.path, QStringLiteral("/user/ticket/save"));
    // Comparing dumped text makes the key order part of the expectation: the families place level
    // and message differently.
    EXPECT_EQ(create.body->dump(), v2board ? R"({"subject":"Slow","level":2,"message":"Please help"})"
                                           : R"({"subject":"Slow","message":"Please help","level":2})");
    EXPECT_EQ(http->calls[1].path, QStringLiteral("/user/ticket/reply"));
    EXPECT_EQ(http->calls[1].body->dump(), R"({"id":12,"message":"More"})");
    EXPECT_EQ(http->calls[2].path, QStringLiteral("/user/ticket/close"));
    // Only the close request differs in the type of the id: the number 12 for one family, the text
    // "12" for the other. The reply request above sends a number for both.
    EXPECT_EQ(http->calls[2].body->dump(), v2board ? R"({"id":12})" : R"({"id":"12"})");
    for (const auto &call : http->calls)
        EXPECT_EQ(call.extras, RequestExtras{});
}

TEST_P(TicketApiTest, ReadsATicketWithItsConversation)
{
    Json detail = ticket;
    detail.erase("message");
    detail["message"] = Json::array({{{"id", 1},
                                      {"ticket_id", 12},
                                      {"is_me", false},
                                      {"message", "We look into it"},
                                      {"created_at", 1700000050},
                                      {"updated_at", 1700000050}}});
    http->reply({{"success", true}, {"data", detail}});
    const TicketDetailModel d = await(api->getTicket(42));
    // The requested 42 goes into the query string. The scripted ticket has id 12, and the adapter
    // does not reject the mismatch.
    EXPECT_EQ(http->calls[0].path, QStringLiteral("/user/ticket/fetch?id=42"));
    ASSERT_EQ(d.messages.size(), 1);
    EXPECT_FALSE(d.messages[0].isMe);
    EXPECT_EQ(d.messages[0].toJson()["is_me"], Json(false));

    // No data: VUzuzi reaches the adapter's own error, V2Board fails reading the map.
    http->reply({{"success", true}, {"data", nullptr}});
    if (v2board) {
        EXPECT_THROW(await(api->getTicket(42)), ApiException);
    } else {
        try {
            await(api->getTicket(42));
            ADD_FAILURE();
        } catch (const GeneralError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ticket detail is null"));
            // what() puts "Exception: " before the text that message() returns bare.
            EXPECT_STREQ(e.what(), "Exception: Ticket detail is null");
        }
    }
}

TEST(TicketApiVUzuzi, ACreatedTicketThatCannotBeReadFails)
{
    auto http = RecordingHttpService::make();
    VUzuziTicketAdapter api(http);
    // Data is an object with just an id instead of the plain true used above, so the call must end
    // in an error with the creation prefix rather than report success.
    http->reply({{"success", true}, {"data", {{"id", 1}}}});
    try {
        await(api.createTicket(QStringLiteral("s"), QStringLiteral("m"), 0));
        ADD_FAILURE();
    } catch (const ApiException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("创建工单时发生错误: "))) << e.message().toStdString();
    }
}

// Runs each TEST_P once per family. The factories return the base type, so the tests reach an
// adapter through the TicketApi interface alone.
INSTANTIATE_TEST_SUITE_P(
    BothFamilies, TicketApiTest,
    ::testing::Values(TicketFamily{"V2Board", true,
                                   [](std::shared_ptr<HttpService> h) -> std::unique_ptr<TicketApi> {
                                       return std::make_unique<V2BoardTicketAdapter>(std::move(h));
                                   }},
                      TicketFamily{"VUzuzi", false,
                                   [](std::shared_ptr<HttpService> h) -> std::unique_ptr<TicketApi> {
                                       return std::make_unique<VUzuziTicketAdapter>(std::move(h));
                                   }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk::boardsdk
