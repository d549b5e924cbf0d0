/*
 * Tests the plans page from the inside out: first the pure functions that filter plans, read badge
 * colours and turn a plan into the fields of a card, then the QML page in a window, then the view
 * model signed in to a test panel. The plain tests build their plans by hand, while the flow tests
 * load them through the subscription provider's notifier before they create a view model.
 * Navigation is replaced by callbacks that write down where the page wanted to go. The UI language
 * is process-wide state, so tests that compare card texts load English first.
 */
#include "ui/account/plans/plans_view_model.h"

#include "account/features/payment/board_payment_provider.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "ui/account/account_navigation.h"
#include "app/ui/views/qml_page.h"

#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QTextDocument>

#include <tuple>

namespace vesk::account::test {
namespace {

// An empty optional means the plan has no price for that period, which is not the same as a price
// of 0. The filter and card tests both depend on that difference.
DomainPlan pricedPlan(qint64 id, std::optional<double> month, std::optional<double> year,
                      std::optional<double> onetime)
{
    DomainPlan plan;
    plan.id = id;
    plan.name = QStringLiteral("Plan %1").arg(id);
    plan.monthlyPrice = month;
    plan.yearlyPrice = year;
    plan.onetimePrice = onetime;
    return plan;
}

// Keeps the order of the input, so one comparison checks both which plans passed a filter and
// their order.
QList<qint64> idsOf(const QList<DomainPlan> &plans)
{
    QList<qint64> out;
    for (const DomainPlan &p : plans) {
        out << p.id;
    }
    return out;
}

TEST(PlansView, FiltersKeepTheListOrderAndCountAPriceOfZero)
{
    // Plan 5 costs 0 by month and once, and still passes both filters, because they ask whether a
    // price exists and not how high it is. Plan 4 has no price at all and shows up only under
    // `all`. Plan 3 has both kinds of price and so belongs to both filtered lists.
    const QList<DomainPlan> plans = {pricedPlan(1, 10, {}, {}), pricedPlan(2, {}, {}, 30), pricedPlan(3, 5, {}, 5),
                                     pricedPlan(4, {}, {}, {}), pricedPlan(5, 0, {}, 0)};
    EXPECT_EQ(idsOf(filterPlans(plans, PlanFilter::all)), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(idsOf(filterPlans(plans, PlanFilter::periodic)), (QList<qint64>{1, 3, 5}));
    EXPECT_EQ(idsOf(filterPlans(plans, PlanFilter::onetime)), (QList<qint64>{2, 3, 5}));
}

TEST(PlansView, BadgeColoursExpandShorthandsAndFallBackOnAnythingElse)
{
    const QColor fallback = QColor::fromRgba(0xFFE8542F);
    // Expected values read 0xAARRGGBB. Six digits get an alpha of FF, and eight digits carry their
    // alpha first. Three or four digits are doubled one by one, so #f80 becomes FFFF8800 and 8f00
    // becomes 88FF0000. One leading # is optional and outer spaces are dropped; a second #, a plus
    // sign, a colour name, an empty or missing text and lengths of 2, 5 or 9 digits give the
    // fallback.
    const std::pair<std::optional<QString>, QRgb> cases[] = {
        {QStringLiteral("#1a7f37"), 0xFF1A7F37}, {QStringLiteral("80FF0000"), 0x80FF0000},
        {QStringLiteral(" #f80 "), 0xFFFF8800},  {QStringLiteral("8f00"), 0x88FF0000},
        {QStringLiteral("red"), 0xFFE8542F},     {QString(), 0xFFE8542F},
        {std::nullopt, 0xFFE8542F},              {QStringLiteral("12345"), 0xFFE8542F},
        {QStringLiteral("#12"), 0xFFE8542F},     {QStringLiteral("+1a7f37"), 0xFFE8542F},
        {QStringLiteral("##1a7f37"), 0xFFE8542F}, {QStringLiteral("123456789"), 0xFFE8542F},
    };
    for (const auto &[text, rgba] : cases) {
        EXPECT_EQ(planHexColor(text, fallback).rgba(), rgba) << text.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(PlansView, CardsShowTheLowestPriceAndTheLimits)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    // Equal amounts: the period that comes last names the price.
    DomainPlan same = pricedPlan(1, 10, 10, {});
    EXPECT_EQ(planCardFields(same).value(QStringLiteral("pricePeriod")).toString(), QStringLiteral("Yearly"));
    same.onetimePrice = 10;
    EXPECT_EQ(planCardFields(same).value(QStringLiteral("pricePeriod")).toString(), QStringLiteral("One-time"));
    EXPECT_EQ(planCardFields(same).value(QStringLiteral("priceAmount")).toString(), QStringLiteral("10.00"));

    DomainPlan onetime = pricedPlan(2, {}, {}, 30);
    // 2048 is shown as 2.0TB and 500 further down as 500GB, so the quota counts in GB and the step
    // to TB is 1024.
    onetime.transferQuota = 2048;
    // Zero means different things in the two limits: a speed limit of 0 is shown as "0 Mbps", and
    // only one left unset reads "Unlimited", as for the free plan below. A device limit of 0 does
    // read "Unlimited".
    onetime.speedLimit = 0;
    onetime.deviceLimit = 3;
    QVariantMap card = planCardFields(onetime);
    EXPECT_TRUE(card.value(QStringLiteral("hasPrice")).toBool());
    EXPECT_EQ(card.value(QStringLiteral("priceAmount")).toString(), QStringLiteral("30.00"));
    EXPECT_EQ(card.value(QStringLiteral("traffic")).toString(), QStringLiteral("2.0TB"));
    EXPECT_EQ(card.value(QStringLiteral("speed")).toString(), QStringLiteral("0 Mbps"));
    EXPECT_EQ(card.value(QStringLiteral("devices")).toString(), QStringLiteral("3 devices"));

    DomainPlan free = pricedPlan(3, 0, {}, 0);
    free.transferQuota = 500;
    free.deviceLimit = 0;
    card = planCardFields(free);
    EXPECT_FALSE(card.value(QStringLiteral("hasPrice")).toBool()) << "all prices 0: no price line, no button";
    EXPECT_EQ(card.value(QStringLiteral("traffic")).toString(), QStringLiteral("500GB"));
    EXPECT_EQ(card.value(QStringLiteral("speed")).toString(), QStringLiteral("Unlimited"));
    EXPECT_EQ(card.value(QStringLiteral("devices")).toString(), QStringLiteral("Unlimited"));

    // 12 is the lower price in any case. The danger is that 1e300, far beyond a 64-bit integer,
    // wraps to some small or negative amount on conversion and then wins as the lowest.
    DomainPlan huge = pricedPlan(4, 1e300, 12, {});
    EXPECT_EQ(planCardFields(huge).value(QStringLiteral("priceAmount")).toString(), QStringLiteral("12.00"))
        << "a price that does not fit is left out, not shown wrapped";
}

TEST(PlansView, BadgesAndDescriptions)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    DomainPlan plan = pricedPlan(1, 10, {}, {});
    // The text is trimmed, and the background comes back with its alpha written out as ff. A text
    // colour that is a number is not converted: it falls back to opaque white, and the rest of the
    // badge is kept.
    plan.metadata = Json{{"label", {{"text", "  Hot  "}, {"background", "#1a7f37"}, {"textColor", 42}}}};
    QVariantMap badge = planCardFields(plan).value(QStringLiteral("badge")).toMap();
    EXPECT_EQ(badge.value(QStringLiteral("text")).toString(), QStringLiteral("Hot"));
    EXPECT_EQ(badge.value(QStringLiteral("background")).toString(), QStringLiteral("#ff1a7f37"));
    EXPECT_EQ(badge.value(QStringLiteral("textColor")).toString(), QStringLiteral("#ffffffff")) << "not a string";
    // Blank text, text that is not a string, a label that is not an object and a null label each
    // leave the whole badge out, as an empty map, rather than giving a badge with nothing in it.
    for (const Json &label : {Json{{"text", "   "}}, Json{{"text", 5}}, Json("Hot"), Json()}) {
        plan.metadata = Json{{"label", label}};
        EXPECT_TRUE(planCardFields(plan).value(QStringLiteral("badge")).toMap().isEmpty()) << label.dump();
    }

    // What the card's rich-text label reads: the text a person sees.
    const std::tuple<const char *, bool, const char *> descriptions[] = {
        {"a < b", false, "a < b"},
        {"<p>Fast</p>", true, "Fast"},
        {"<p onclick=\"x()\">Go</p><script>alert(1)</script>", true, "Go"},
        {"**bold** & *more*", false, "bold & more"},
        {"   ", false, ""},
    };
    for (const auto &[text, html, seen] : descriptions) {
        // The flag says whether the source is taken for HTML. "a < b" has a bracket but no tag, so
        // it counts as plain text or Markdown and its bracket has to survive. The result is rich
        // text in either case, which is why each one is read back through a QTextDocument.
        plan.description = QString::fromUtf8(text);
        const QVariantMap card = planCardFields(plan);
        EXPECT_EQ(card.value(QStringLiteral("descriptionIsHtml")).toBool(), html) << text;
        const QString shown = card.value(QStringLiteral("description")).toString();
        QTextDocument document;
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText().trimmed(), QString::fromUtf8(seen)) << text << " -> " << shown.toStdString();
        // The plain text would not reveal a tag or attribute that QTextDocument ignores, so the
        // markup itself is searched as well.
        EXPECT_FALSE(shown.contains(QStringLiteral("script"))) << text;
        EXPECT_FALSE(shown.contains(QStringLiteral("onclick"))) << text;
    }
}

// A text document that records what its layout asks to load instead of loading it.
class RecordingDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        asked << QStringLiteral("%1 %2").arg(type).arg(name.toString());
        return {};
    }
};

TEST(PlansView, ADescriptionLoadsNothingWhateverItNames)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    // Each text names a resource by a different route: an image, a local file, a source set, an
    // inline style, a style sheet, a video, a Markdown image and raw HTML within Markdown. In
    // u\72l the CSS escape \72 stands for the letter r, so a plain search for "url(" would miss
    // it; the raw string keeps that backslash intact.
    const char *const descriptions[] = {
        R"~(<p>Hi<img src="http://127.0.0.1:9/canary-img"></p>)~",
        R"~(<img src="file:///dev/zero"><picture><source srcset="http://127.0.0.1:9/s"></picture>)~",
        R"~(<div style="background-image:url(http://127.0.0.1:9/canary-css)">x</div>)~",
        R"~(<div style="background-image:u\72l(http://127.0.0.1:9/escaped)">x</div>)~",
        R"~(<style>p{background:url(http://127.0.0.1:9/sheet)}</style><p>x</p>)~",
        R"~(<video poster="http://127.0.0.1:9/p" src="http://127.0.0.1:9/v"></video><p>x</p>)~",
        "Some **Markdown** ![pic](file:///dev/zero) and ![web](http://127.0.0.1:9/md)",
        "Raw inside Markdown: <img src=\"http://127.0.0.1:9/raw\">",
    };
    DomainPlan plan = pricedPlan(1, 10, {}, {});
    for (const char *text : descriptions) {
        plan.description = QString::fromUtf8(text);
        const QString shown = planCardFields(plan).value(QStringLiteral("description")).toString();
        RecordingDocument document;
        document.setHtml(shown);
        // Images are asked for during layout, and Qt puts layout off until something needs it.
        // Setting a width and asking for the size forces it; without that, the list could be empty
        // merely because nothing was laid out.
        document.setTextWidth(300);
        (void)document.size();
        EXPECT_TRUE(document.asked.isEmpty()) << text << " -> " << document.asked.join(u',').toStdString();
        // The recorder only sees what QTextDocument would load. Checking the string too covers
        // addresses that this class ignores but that are still in the markup.
        EXPECT_FALSE(shown.contains(QStringLiteral("127.0.0.1"))) << text << " -> " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("file:"))) << text << " -> " << shown.toStdString();
    }
}

TEST(PlansView, ThePageLoadsWithoutWarningsInEachState)
{
    vesk::test::VirtualClock clock;
    for (const char *view : {"loading", "error", "empty", "filteredEmpty", "list"}) {
        SCOPED_TRACE(view);
        // A fresh engine for each state keeps objects and warnings of one round out of the next.
        QQmlEngine engine;
        // The model is a plain QtObject with literal values, so each state can be shown without a
        // container or a panel. The row pairs a card that has a badge and a price with one that
        // has neither, to run both sides of those bindings. The first literal ends inside an open
        // quote, which `view` and the last literal complete, as in view: 'error'.
        const QByteArray source =
            QByteArrayLiteral(
                "import QtQuick\nimport Vesk\nPlansView {\n"
                "  model: QtObject {\n"
                "    property string error: 'Connection refused'\n"
                "    property string emptyText: 'No plans available'\n"
                "    property int filter: 1\n"
                "    property var pickedPlanId: 1\n"
                "    property int columns: 1\n"
                "    property var cardRows: [[{id: 1, name: 'Pro', badge: {text: 'Hot', background: '#ffe8542f',"
                " textColor: '#ffffffff'}, hasPrice: true, priceAmount: '30.00', pricePeriod: 'Monthly',"
                " traffic: '500GB', speed: '100 Mbps', devices: '3 devices', description: '<p>Fast</p>',"
                " descriptionIsHtml: true}, {id: 2, name: 'Free', badge: {}, hasPrice: false,"
                " priceAmount: '-', pricePeriod: '', traffic: '10GB', speed: 'Unlimited',"
                " devices: 'Unlimited', description: '<p><strong>bold</strong></p>',"
                " descriptionIsHtml: false}]]\n"
                "    property string view: '") +
            view +
            QByteArrayLiteral("'\n    function refresh() {}\n    function buy(id) {}\n"
                              "    function openLink(url) {}\n  }\n}\n");
        vesk::test::openPageWithoutWarnings(engine, source, QSize(520, 760), clock);
    }
}

// Every item in the window whose QML type is `type`.
QList<QQuickItem *> itemsOfType(QQuickWindow &window, const char *type)
{
    QList<QQuickItem *> found;
    // A lambda cannot call itself by name, hence the std::function captured by reference.
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // A type written in QML gets a generated class name such as PlanCard_QMLTYPE_12, so only
        // the start can be compared. A type whose name merely begins with `type` would match too.
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type))) {
            found << item;
        }
        // This follows the visual tree and not QObject children, because the cards a list creates
        // hang below its content item.
        for (QQuickItem *child : item->childItems()) {
            walk(child);
        }
    };
    walk(window.contentItem());
    return found;
}

// A panel that lists hundreds of plans with long descriptions: the page lays out only the cards on screen, two to a
// row from a content width of 480, and shows any of them when the list is scrolled to it.
TEST(PlansView, AListOfHundredsMakesOnlyTheCardsOnScreen)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    vesk::test::VirtualClock clock;
    ProviderContainer c;
    QList<DomainPlan> plans;
    for (int i = 1; i <= 500; ++i) {
        DomainPlan plan = pricedPlan(i, 10, {}, {});
        plan.description = QStringLiteral("<p>") + QString(300, u'x') + QStringLiteral("</p>");
        plans << plan;
    }
    // Puts the plans straight into the provider, with no panel and no load. It has to come before
    // the model is built, since the model is expected to report "list" at once.
    c.read(boardSubscriptionProvider.notifier()).setState(plans);
    // The two widths sit on either side of the switch to two columns. The page takes 32 for its
    // margins, which leaves 480 or 479. Two cards share 480 minus a gap of 12, so each is (480 -
    // 12) / 2 = 234 wide; a single card takes the whole 479.
    for (const auto &[width, columns, cardWidth] : {std::tuple{512, 2, 234.0}, std::tuple{511, 1, 479.0}}) {
        SCOPED_TRACE(width);
        PlansViewModel model(c, QStringLiteral("/plans"));
        ASSERT_EQ(model.view(), QStringLiteral("list"));
        QQmlEngine engine;
        // The name must exist before the page source is loaded, as the source refers to it. The
        // model is declared before the engine and is therefore destroyed after it, so no binding
        // outlives the object it reads.
        engine.rootContext()->setContextProperty(QStringLiteral("plansModel"), &model);
        vesk::test::openPageInWindowWithoutWarnings(
            engine,
            QByteArrayLiteral("import QtQuick\nimport Vesk\nPlansView { width: ") + QByteArray::number(width) +
                QByteArrayLiteral("; height: 760; model: plansModel }\n"),
            QSize(width, 760), clock, [&](QQuickWindow &window, QObject &) {
                // The test never tells the model a width, so this also checks that the page passes
                // its own on.
                EXPECT_EQ(model.columns(), columns);
                const QList<QQuickItem *> cards = itemsOfType(window, "PlanCard");
                ASSERT_FALSE(cards.isEmpty());
                EXPECT_LE(cards.size(), 12) << "of 500 plans";
                EXPECT_EQ(cards.first()->width(), cardWidth);
                EXPECT_EQ(cards.first()->property("plan").toMap().value(QStringLiteral("name")).toString(),
                          QStringLiteral("Plan 1"));

                const QList<QQuickItem *> lists = itemsOfType(window, "QQuickListView");
                ASSERT_EQ(lists.size(), 1);
                QMetaObject::invokeMethod(lists.first(), "positionViewAtEnd");
                // Processing events does not carry out deleteLater calls made at this loop level,
                // so the cards scrolled out of view would stay in the item tree and be counted
                // below. Each round therefore also delivers the deferred deletes by hand.
                for (int i = 0; i < 20; ++i) {
                    clock.settle();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    // Rows the list let go of, as the event loop would delete them.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
                QStringList names;
                for (QQuickItem *card : itemsOfType(window, "PlanCard")) {
                    names << card->property("plan").toMap().value(QStringLiteral("name")).toString();
                }
                EXPECT_TRUE(names.contains(QStringLiteral("Plan 500"))) << names.join(u',').toStdString();
                EXPECT_LE(names.size(), 12);
            });
    }
}

// The page over the stand-in panel's plans, signed in as the demo user.
class PlansViewFlowTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // A failed assertion in SetUp keeps the test body from running, so no flow test runs
        // without a login.
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
        setAccountNavigation({[this](const QString &l, const QVariant &) { routes << QStringLiteral("go ") + l; },
                              [this](const QString &l, const QVariant &extra) {
                                  routes << QStringLiteral("push ") + l;
                                  pushed = extra;
                              },
                              [] { return QVariant(); }});
    }
    void TearDown() override
    {
        // The callbacks capture this fixture, so they are taken out before it is destroyed.
        setAccountNavigation({});
        SignInFixture::TearDown();
    }
    std::unique_ptr<PlansViewModel> openPage(const QString &location = QStringLiteral("/plans"))
    {
        // The address is read against the list as it stands when the page is first shown: here, already loaded.
        run(c.read(boardSubscriptionProvider.notifier()).loadPlans());
        // Returned by pointer because a QObject can be neither copied nor moved.
        auto page = std::make_unique<PlansViewModel>(c, location);
        page->opened();
        pumpUntil([&] { return page->view() == QLatin1String("list"); }, 10000);
        return page;
    }

    QStringList routes;
    QVariant pushed;
};

TEST_P(PlansViewFlowTest, ListsThePanelsPlansFiltersThemAndOpensThePurchase)
{
    auto page = openPage(QStringLiteral("/plans?planId=2&period=year_price"));
    ASSERT_EQ(page->view(), QStringLiteral("list"));
    EXPECT_EQ(page->plans().size(), 3);
    EXPECT_EQ(page->pickedPlanId(), 2) << "the address names a plan in the list";

    // No plan of the panel has a one-time price. The list itself is not empty, so the state is
    // "filteredEmpty" and the text speaks of one-time plans, not of plans in general.
    page->setFilterIndex(int(PlanFilter::onetime));
    EXPECT_EQ(page->view(), QStringLiteral("filteredEmpty"));
    EXPECT_EQ(page->emptyText(), appLocalizations().noOneTimePlans());
    // All three pass, including the free plan 3, as a price of 0 still counts as a price here.
    // Buying is stricter, as the call with 3 below shows.
    page->setFilterIndex(int(PlanFilter::periodic));
    EXPECT_EQ(page->plans().size(), 3);

    page->buy(2);
    EXPECT_EQ(routes, QStringList{QStringLiteral("push /plans/purchase")});
    EXPECT_EQ(pushed.toMap().value(QStringLiteral("planId")).toLongLong(), 2);
    page->buy(3);
    EXPECT_EQ(routes.size(), 1) << "a plan whose prices are all 0 cannot be bought";
    page->buy(99);
    EXPECT_EQ(routes.size(), 1);

    // An id that is not a number gives 0, for no picked plan. The first page is still open with
    // its periodic filter, so this also shows that the filter belongs to a page and is not shared
    // through the container.
    auto other = openPage(QStringLiteral("/plans?planId=abc"));
    EXPECT_EQ(other->pickedPlanId(), 0);
    EXPECT_EQ(other->filterIndex(), int(PlanFilter::all)) << "a new page starts unfiltered";
}

TEST_P(PlansViewFlowTest, APanelsHtmlDescriptionReadsAsItsTextNotItsTags)
{
    auto page = openPage();
    QStringList seen;
    for (const QVariant &card : page->plans()) {
        QTextDocument document;
        document.setHtml(card.toMap().value(QStringLiteral("description")).toString());
        seen << document.toPlainText().trimmed();
    }
    // The stand-in panel describes each plan as "<p>" + its name + "</p>".
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Basic"), QStringLiteral("Pro"), QStringLiteral("Free trial")}));
}

TEST_P(PlansViewFlowTest, AFailedLoadShowsTheErrorUntilARefreshSucceeds)
{
    auto page = openPage();
    page->setFilterIndex(int(PlanFilter::periodic));
    // The scripted reply takes the place of the panel's own answer for this route until the entry
    // is set to null further down.
    panel.script({{"GET /api/v1/user/plan/fetch",
                   {{"status", 500}, {"json", {{"status", "fail"}, {"message", "plans exploded"}}}}}});
    run(c.read(boardSubscriptionProvider.notifier()).refreshPlans());
    // The plans loaded earlier do not hide the failure: the error comes before the list.
    EXPECT_EQ(page->view(), QStringLiteral("error"));
    EXPECT_FALSE(page->error().isEmpty());

    panel.script({{"GET /api/v1/user/plan/fetch", nullptr}});
    run(c.read(boardSubscriptionProvider.notifier()).refreshPlans());
    EXPECT_EQ(page->view(), QStringLiteral("list"));
    EXPECT_EQ(page->filterIndex(), int(PlanFilter::periodic)) << "a refresh keeps the filter";

    // The purchase page's kept-order marker is no error to show.
    auto &ui = c.read(userUIStateProvider.notifier());
    // The marker sits where a message text would, so the page has to recognise it by its content
    // and stay on the list.
    ui.setState(UIState{false, QString::fromLatin1(pendingOrderKeptMarker), std::nullopt});
    EXPECT_EQ(page->view(), QStringLiteral("list"));
}

// Runs each flow test once for each kind of panel; the fixture takes the kind from the test
// parameter.
INSTANTIATE_TEST_SUITE_P(Panels, PlansViewFlowTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
