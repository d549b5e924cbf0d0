// What the caps on the panel's replies and on what its pages show cost and save, on the three shapes that froze the
// client or ran it out of memory:
// - a notice whose body is a megabyte on one line, laid out as the notice dialog's rich-text body does (a text
//   document at the dialog's width), as the notifier now hands it on and as it came before;
// - a hundred thousand plans, read, mapped and turned into the plan cards' fields, all of them before and the rows
//   the page now keeps after (a reply of that many plans is refused by the panel client's size cap as it arrives;
//   the "after" row reads the largest list a reply under the cap can hold);
// - a 31 MB subscription of some 2.3 million values, under the download's size cap and over the value cap, refused
//   by counting the parser's events and, as before, by loading the whole tree first.
// - 500 notices and 500 plans of 15,000 characters each (500 rows, each under the body cap): what the notice dialog
//   and the plans page build and lay out when they open. Now the list views ask only for the page or the rows on
//   screen, and a body is built once; before, every notice's document was built on each of the dialog's reads of its
//   pages and all 500 were laid out at once, and every plan card was worked out and laid out in a flow.
// Counters: "rss_growth_mb" is how far the peak resident size rose during the run (the runs are ordered so that each
// "after" comes before its "before"). The "before" row of the notice takes minutes and runs with VESK_BENCH_BEFORE=1
// only; the brief run of the tests leaves out every "before" row.
#include "account/features/notice/notice_content.h"
#include "account/features/notice/notice_notifier.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/api/models/plan_model.h"
#include "boardsdk/core/panel_client.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_plan_models.h"
#include "common/app_localizations.h"
#include "common/display_caps.h"
#include "common/yaml_to_json.h"
#include "l10n/locale_name.h"
#include "runtime/exceptions.h"
#include "support/brief.h"
#include "ui/account/home/notice_dialog_model.h"
#include "ui/account/plans/plans_view_model.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>
#include <QVariantList>

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <string>

namespace {

using namespace vesk;

// The peak resident size so far, in megabytes (VmHWM).
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

bool before()
{
    return std::getenv("VESK_BENCH_BEFORE") != nullptr;
}

// The notice dialog's body: a rich-text document at the dialog's text width.
double layOutNoticeBody(const QString &content)
{
    const QString html = account::noticeBodyDocument(content, account::NoticeColours::forTheme(false, Qt::blue));
    QTextDocument document;
    QFont font;
    font.setPixelSize(14);
    document.setDefaultFont(font);
    document.setTextWidth(464);
    document.setHtml(html);
    return document.documentLayout()->documentSize().height();
}

boardsdk::NoticeModel megabyteNotice()
{
    boardsdk::NoticeModel model;
    model.id = 1;
    model.title = QStringLiteral("Notice");
    model.content = QString(1 << 20, u'x');
    return model;
}

void BM_MegabyteNoticeBody(benchmark::State &state)
{
    const bool capped = state.range(0) == 1;
    const boardsdk::NoticeModel model = megabyteNotice();
    const double peak = peakRssMb();
    for (auto _ : state) {
        // As the notifier hands it on now, or as it came before.
        const QString content = capped ? account::mapNotice(model).content : model.content;
        benchmark::DoNotOptimize(layOutNoticeBody(content));
    }
    state.SetLabel(capped ? "after: cut by the notifier" : "before: laid out whole");
    state.counters["rss_growth_mb"] = peakRssMb() - peak;
}

// A long row's text: words in paragraphs, 15,000 characters.
QString longText(int row)
{
    QString text = QStringLiteral("<p>Row %1 ").arg(row);
    while (text.size() < 15'000) {
        text += QStringLiteral("Nodes in every region, ") +
                (text.size() % 1'000 < 24 ? QStringLiteral("</p><p>") : QString());
    }
    return text.left(15'000) + QStringLiteral("</p>");
}

// Lays out a rich text at a width, as a Text or TextEdit item does.
double layOut(const QString &html, qreal width)
{
    QTextDocument document;
    QFont font;
    font.setPixelSize(14);
    document.setDefaultFont(font);
    document.setTextWidth(width);
    document.setHtml(html);
    return document.documentLayout()->documentSize().height();
}

void BM_LongNoticeList(benchmark::State &state)
{
    const bool lazy = state.range(0) == 1;
    QList<account::DomainNotice> notices;
    for (int i = 1; i <= 500; ++i) {
        account::DomainNotice notice;
        notice.id = i;
        notice.title = QStringLiteral("Notice %1").arg(i);
        notice.content = longText(i);
        notices << notice;
    }
    const double peak = peakRssMb();
    for (auto _ : state) {
        account::NoticeDialogModel model(notices, 0, true, {});
        if (lazy) {
            // The page on screen: its title, time and body, laid out once.
            QAbstractItemModel *pages = model.pageList();
            const QModelIndex first = pages->index(0, 0);
            for (const int role : {int(account::NoticePageList::titleRole), int(account::NoticePageList::timeRole)}) {
                benchmark::DoNotOptimize(pages->data(first, role));
            }
            benchmark::DoNotOptimize(layOut(pages->data(first, account::NoticePageList::bodyRole).toString(), 464));
        } else {
            // Every document built on each of the dialog's reads, and every page laid out.
            QVariantList pages;
            for (int read = 0; read < 3; ++read) {
                pages.clear();
                for (const account::DomainNotice &notice : notices) {
                    pages.append(
                        account::noticeBodyDocument(notice.content, account::NoticeColours::forTheme(false, Qt::blue)));
                }
            }
            for (const QVariant &page : pages) {
                benchmark::DoNotOptimize(layOut(page.toString(), 464));
            }
        }
    }
    state.SetLabel(lazy ? "after: the page on screen, built once"
                        : "before: every page built on each read, all laid out");
    state.counters["rss_growth_mb"] = peakRssMb() - peak;
}

void BM_LongPlanList(benchmark::State &state)
{
    const bool lazy = state.range(0) == 1;
    QList<account::DomainPlan> plans;
    for (int i = 1; i <= 500; ++i) {
        account::DomainPlan plan;
        plan.id = i;
        plan.name = QStringLiteral("Plan %1").arg(i);
        plan.monthlyPrice = 10;
        plan.description = longText(i);
        plans << plan;
    }
    const double peak = peakRssMb();
    for (auto _ : state) {
        if (lazy) {
            // The rows a window of the page's height shows: each card of 15,000 characters is taller than it.
            account::PlanCardRows rows;
            rows.setPlans(plans);
            rows.setColumns(2);
            for (int row = 0; row < 2; ++row) {
                for (const QVariant &card : rows.data(rows.index(row, 0), Qt::UserRole).toList()) {
                    benchmark::DoNotOptimize(layOut(card.toMap().value(QStringLiteral("description")).toString(), 226));
                }
            }
        } else {
            // Every card worked out and laid out.
            for (const account::DomainPlan &plan : plans) {
                benchmark::DoNotOptimize(
                    layOut(account::planCardFields(plan).value(QStringLiteral("description")).toString(), 226));
            }
        }
    }
    state.SetLabel(lazy ? "after: the rows on screen" : "before: all 500 cards in a flow");
    state.counters["rss_growth_mb"] = peakRssMb() - peak;
}

Json planList(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({{"id", i},
                        {"group_id", 1},
                        {"transfer_enable", 100},
                        {"name", "Plan " + std::to_string(i)},
                        {"show", 1},
                        {"month_price", 1000},
                        {"renew", 1},
                        {"content", "Fast nodes in every region"},
                        {"sort", nullptr}});
    }
    return list;
}

// Read, mapped and turned into card fields: every plan before, the rows the page keeps now.
void BM_PlanList(benchmark::State &state)
{
    const bool capped = state.range(0) == 1;
    // The most plans of this shape a reply under the panel client's size cap holds, after; all of them before.
    const int count = capped ? int(boardsdk::PanelClient::kMaxReplyBytes / 180) : 100'000;
    const std::string text = planList(count).dump();
    const double peak = peakRssMb();
    for (auto _ : state) {
        const Json parsed = Json::parse(text);
        QList<account::DomainPlan> plans;
        for (const boardsdk::Plan &plan : boardsdk::readRecordList<boardsdk::Plan>(parsed)) {
            plans.append(account::mapPlan(boardsdk::convertValue<boardsdk::PlanModel>(plan)));
        }
        if (capped) {
            display::capRows(plans);
        }
        QVariantList cards;
        for (const account::DomainPlan &plan : plans) {
            cards.append(account::planCardFields(plan));
        }
        benchmark::DoNotOptimize(cards.size());
    }
    state.SetLabel(capped ? "after: largest reply under the cap, rows kept" : "before: 100k plans, all shown");
    state.counters["reply_mb"] = double(text.size()) / (1 << 20);
    state.counters["rss_growth_mb"] = peakRssMb() - peak;
}

// Some 280,000 nodes of eight values each in block style: 31 MB.
const std::string &oversizedSubscription()
{
    static const std::string text = [] {
        std::string yaml = "proxies:\n";
        for (int i = 0; yaml.size() < (std::size_t(31) << 20); ++i) {
            const std::string n = std::to_string(i);
            yaml += "  - name: node-" + n + "\n    type: ss\n    server: 10.0." + std::to_string(i % 250) +
                    ".1\n    port: 443\n    cipher: aes-128-gcm\n    password: pass-" + n + "\n    udp: true\n";
        }
        return yaml;
    }();
    return text;
}

void BM_OversizedSubscription(benchmark::State &state)
{
    const bool counted = state.range(0) == 1;
    const std::string &text = oversizedSubscription();
    const double peak = peakRssMb();
    for (auto _ : state) {
        try {
            if (counted) {
                benchmark::DoNotOptimize(YamlToJson::parseAndConvert(text));
            } else {
                // The way it went before: the whole tree, then the conversion's refusal.
                const YAML::Node doc = YAML::Load(text);
                benchmark::DoNotOptimize(YamlToJson::convert(doc));
            }
            state.SkipWithError("accepted");
        } catch (const ProfileTooLargeException &) {
        }
    }
    state.SetLabel(counted ? "after: refused while its events are counted" : "before: refused after loading the tree");
    state.counters["yaml_mb"] = double(text.size()) / (1 << 20);
    state.counters["rss_growth_mb"] = peakRssMb() - peak;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The plan cards' texts.
    vesk::AppLocalizations::load(*vesk::Locale::parse(u"en"));
    // Each "after" before its "before", so that the peak it reports is its own.
    const auto add = [](const char *name, void (*run)(benchmark::State &), int after, benchmark::IterationCount n) {
        benchmark::RegisterBenchmark(name, run)->Arg(after)->Unit(benchmark::kMillisecond)->Iterations(n);
    };
    add("BM_MegabyteNoticeBody", BM_MegabyteNoticeBody, 1, vesk::bench::iterations(3));
    if (before()) {
        // Minutes, and as much memory as the text layout takes.
        add("BM_MegabyteNoticeBody", BM_MegabyteNoticeBody, 0, 1);
    }
    add("BM_PlanList", BM_PlanList, 1, vesk::bench::iterations(3));
    add("BM_OversizedSubscription", BM_OversizedSubscription, 1, vesk::bench::iterations(2));
    add("BM_LongNoticeList", BM_LongNoticeList, 1, vesk::bench::iterations(5));
    add("BM_LongPlanList", BM_LongPlanList, 1, vesk::bench::iterations(5));
    // Seconds and gigabytes each: not in the brief run the tests make.
    if (!vesk::bench::brief()) {
        add("BM_PlanList", BM_PlanList, 0, 3);
        add("BM_OversizedSubscription", BM_OversizedSubscription, 0, 2);
        add("BM_LongNoticeList", BM_LongNoticeList, 0, 1);
        add("BM_LongPlanList", BM_LongPlanList, 0, 1);
    }
    return vesk::bench::runRegisteredBenchmarks(argc, argv);
}
