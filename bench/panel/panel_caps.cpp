// What the caps on the panel's replies and on what its pages show cost and save, on the three shapes that froze the
// client or ran it out of memory:
// - a notice whose body is a megabyte on one line, laid out as the notice dialog's rich-text body does (a text
//   document at the dialog's width), as the notifier now hands it on and as it came before;
// - a hundred thousand plans, read, mapped and turned into the plan cards' fields, all of them before and the rows
//   the page now keeps after (a reply of that many plans is refused by the panel client's size cap as it arrives;
//   the "after" row reads the largest list a reply under the cap can hold);
// - a 31 MB subscription of some 2.3 million values, under the download's size cap and over the value cap, refused
//   by counting the parser's events and, as before, by loading the whole tree first.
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
    // Seconds and gigabytes each: not in the brief run the tests make.
    if (!vesk::bench::brief()) {
        add("BM_PlanList", BM_PlanList, 0, 3);
        add("BM_OversizedSubscription", BM_OversizedSubscription, 0, 2);
    }
    return vesk::bench::runRegisteredBenchmarks(argc, argv);
}
