/*
 * Checks how the DNS query model turns lookups into a result state and rows, and which answer wins
 * when several lookups overlap. `open()` gives the model a fake lookup that notes each request in
 * `asked`, waits out the delay set for that domain on the virtual clock and then returns the
 * prepared reply. A test fills `replies` and `delays` first, sends queries, then advances the
 * clock and drains events so that answers can arrive in a chosen order.
 */
#include "support/virtual_clock.h"
#include "ui/views/dns_query/dns_query_model.h"

#include <gtest/gtest.h>

#include <map>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class DnsQuery : public ::testing::Test {
protected:
    std::unique_ptr<DnsQueryModel> open()
    {
        return std::make_unique<DnsQueryModel>([this](QString domain, QString type) -> Task<models::DnsQueryResult> {
            // Noted before the wait, so a lookup counts as asked even while its answer is still
            // out. The entry has the form "domain/type", which shows exactly what the model passed
            // on after trimming.
            asked << domain + QStringLiteral("/") + type;
            const int wait = delays.contains(domain) ? delays.at(domain) : 0;
            if (wait > 0)
                co_await sleepFor(std::chrono::milliseconds(wait));
            // A domain with no prepared reply gets a default result, so a test that only counts
            // requests need not fill `replies`.
            co_return replies.contains(domain) ? replies.at(domain) : models::DnsQueryResult{};
        });
    }
    static models::DnsQueryResult answers(QList<models::DnsAnswer> list)
    {
        models::DnsQueryResult result;
        result.answers = std::move(list);
        return result;
    }

    test::VirtualClock clock;
    QStringList asked;
    std::map<QString, models::DnsQueryResult> replies;
    std::map<QString, int> delays;
};

TEST_F(DnsQuery, ABlankDomainDoesNothing)
{
    auto model = open();
    // Spaces and a tab trim down to nothing, so no lookup starts and the state stays "none", not
    // "empty".
    model->query(QStringLiteral("   \t"));
    test::drainEvents();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->resultState(), "none");
}

TEST_F(DnsQuery, AnswersShowTypeNamesDataAndTtl)
{
    // The first field is the numeric record type: 1 shows as A and 28 as AAAA, while 3 has no name
    // in the model and falls back to TYPE3. Rows show the type of each answer, not the type asked
    // for, so an AAAA query can list an A row.
    replies["example.com"] = answers({{1, "93.184.216.34", 300}, {28, "2606:2800::1", 60}, {3, "x", 0}});
    auto model = open();
    model->setRecordType(QStringLiteral("AAAA"));
    model->query(QStringLiteral("  example.com "));
    test::drainEvents();
    EXPECT_EQ(asked, QStringList({"example.com/AAAA"}));
    EXPECT_EQ(model->resultState(), "answers");
    ASSERT_EQ(model->rowCount(), 3);
    struct Row {
        const char *type;
        const char *data;
        const char *ttl;
    };
    const Row rows[] = {
        {"A", "93.184.216.34", "TTL 300s"}, {"AAAA", "2606:2800::1", "TTL 60s"}, {"TYPE3", "x", "TTL 0s"}};
    for (int i = 0; i < 3; ++i) {
        const QModelIndex index = model->index(i);
        EXPECT_EQ(model->data(index, DnsQueryModel::TypeNameRole).toString(), rows[i].type);
        EXPECT_EQ(model->data(index, DnsQueryModel::DataRole).toString(), rows[i].data);
        EXPECT_EQ(model->data(index, DnsQueryModel::TtlRole).toString(), rows[i].ttl);
    }
}

TEST_F(DnsQuery, EmptyAndFailedResults)
{
    // Both replies hold no answers; the message alone separates "failed" from "empty".
    replies["nx.example"] = answers({});
    models::DnsQueryResult failed;
    failed.message = QStringLiteral("内核未就绪或请求失败");
    replies["down.example"] = failed;
    auto model = open();
    model->query(QStringLiteral("nx.example"));
    test::drainEvents();
    EXPECT_EQ(model->resultState(), "empty");
    model->query(QStringLiteral("down.example"));
    test::drainEvents();
    EXPECT_EQ(model->resultState(), "failed");
    EXPECT_EQ(model->failureText(), QStringLiteral("Resolution failed: 内核未就绪或请求失败"));
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(DnsQuery, ChangingTheTypeRunsNoQueryAndUnknownTypesAreA)
{
    auto model = open();
    model->setRecordType(QStringLiteral("MX"));
    EXPECT_EQ(model->recordType(), "MX");
    // MX was accepted just before, so this also shows that an unknown type resets the choice to A
    // and does not keep the previous one.
    model->setRecordType(QStringLiteral("SRV"));
    EXPECT_EQ(model->recordType(), "A");
    test::drainEvents();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(DnsQuery, AnOlderAnswerNeverReplacesTheNewerQuerysResult)
{
    replies["slow.example"] = answers({{1, "10.0.0.1", 5}});
    replies["fast.example"] = answers({{1, "10.0.0.2", 5}});
    // The older query is due at 3000 ms and the newer at 1000 ms, so the answers arrive in reverse
    // order. The newer one ends the loading state at 1000 ms while the older is still out; the
    // second advance reaches 4000 ms, past the older answer, and the row must not change.
    delays["slow.example"] = 3000;
    delays["fast.example"] = 1000;
    auto model = open();
    model->query(QStringLiteral("slow.example"));
    model->query(QStringLiteral("fast.example"));
    test::drainEvents();
    EXPECT_TRUE(model->loading());

    clock.advance(1000ms);
    test::drainEvents();
    EXPECT_FALSE(model->loading());
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0), DnsQueryModel::DataRole).toString(), "10.0.0.2");

    clock.advance(3000ms);
    test::drainEvents();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0), DnsQueryModel::DataRole).toString(), "10.0.0.2")
        << "the slow, older answer arrived last and was dropped";
}

TEST_F(DnsQuery, WhileTheNewestIsOutTheOlderAnswerDoesNotEndTheWait)
{
    replies["first.example"] = answers({{1, "10.0.0.1", 5}});
    replies["second.example"] = answers({{1, "10.0.0.2", 5}});
    // Here the older answer comes first, at 500 ms. It must neither show its row nor clear the
    // loading state, since the query the user is waiting for ends only at 500 + 1500 = 2000 ms.
    delays["first.example"] = 500;
    delays["second.example"] = 2000;
    auto model = open();
    model->query(QStringLiteral("first.example"));
    model->query(QStringLiteral("second.example"));
    clock.advance(500ms);
    test::drainEvents();
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(model->resultState(), "none");
    clock.advance(1500ms);
    test::drainEvents();
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->data(model->index(0), DnsQueryModel::DataRole).toString(), "10.0.0.2");
}

TEST_F(DnsQuery, AnAnswerAfterThePageClosedChangesNothing)
{
    delays["late.example"] = 1000;
    auto model = open();
    model->query(QStringLiteral("late.example"));
    model.reset();
    clock.advance(1000ms);
    test::drainEvents();
    EXPECT_EQ(asked.size(), 1);
}

} // namespace
} // namespace vesk
