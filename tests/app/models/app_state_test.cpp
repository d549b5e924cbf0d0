/*
 * Checks the equality rules and text forms of the app state, the selector records and the small
 * widget records. The tests build records, often by copying, change one thing at a time and
 * compare again. Lists count by content and order, sets by content alone, while histories and
 * callbacks count by the identity of the shared object.
 */
#include "models/app_state.h"
#include "models/selector.h"
#include "models/widget.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vesk::models {
namespace {

TEST(AppStateTest, InitialRecord)
{
    AppState s;
    s.version = 10;
    EXPECT_EQ(s.viewMode(), ViewMode::mobile);
    EXPECT_FALSE(s.isStart());
    EXPECT_EQ(s.pageLabel, PageLabel::vuzuzi);
    EXPECT_EQ(s.requests.maxLength(), 500);
    EXPECT_EQ(s.logs.maxLength(), 500);
    EXPECT_EQ(s.traffics.maxLength(), 30);
    EXPECT_TRUE(s.packages.isEmpty());
    EXPECT_TRUE(s.toString().startsWith(
        QStringLiteral("AppState(isInit: false, backBlock: false, pageLabel: PageLabel.vuzuzi")));
}

TEST(AppStateTest, CopyWithAndEquality)
{
    AppState a;
    a.runTime = 1000;
    AppState b = a;
    EXPECT_EQ(a, b); // copies share the same histories
    // An empty runTime means not started, so clearing it makes isStart false and sets the copy
    // apart from a.
    b.runTime.reset();
    EXPECT_FALSE(b.isStart());
    EXPECT_NE(a, b);

    // Histories compare by identity: same entries in a new history object is a different state.
    AppState c = a;
    c.logs = FixedList<Log>(AppState::historyCapacity);
    EXPECT_NE(a, c);
    AppState published = a;
    // copyWith makes a new history object over the same entries. The add through published is
    // therefore seen in a.logs, whose size becomes 1, yet the two states differ because their
    // history objects do.
    published.logs = a.logs.copyWith();
    published.logs.add(Log::app(QStringLiteral("x")));
    EXPECT_NE(a, published);
    EXPECT_EQ(a.logs.size(), 1); // the entries are shared
    EXPECT_EQ(published.logs.maxLength(), 500);

    // Lists and maps compare by content.
    Group g;
    g.name = QStringLiteral("G");
    AppState d = a, e = a;
    d.groups = {g};
    e.groups = QList<Group>{g};
    d.delayMap[QStringLiteral("u")][QStringLiteral("n")] = 250;
    e.delayMap[QStringLiteral("u")][QStringLiteral("n")] = 250;
    EXPECT_EQ(d, e);
    // A key holding nullopt is not the same as one holding 250; the difference sits two maps deep
    // and still counts.
    e.delayMap[QStringLiteral("u")][QStringLiteral("n")] = std::nullopt;
    EXPECT_NE(d, e);
}

TEST(SelectorTest, ValueEquality)
{
    Group a, b;
    a.name = QStringLiteral("A");
    b.name = QStringLiteral("B");
    const QList<Group> ab{a, b}, ba{b, a};
    EXPECT_EQ(GroupsState{ab}, GroupsState{QList<Group>(ab)});
    EXPECT_NE(GroupsState{ab}, GroupsState{ba});

    ProxiesListSelectorState x, y;
    x.currentUnfoldSet = {QStringLiteral("a"), QStringLiteral("b")};
    y.currentUnfoldSet = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(x, y);
    // Swapped order left the sets above equal, but groupNames is ordered, so the same two names
    // swapped make the states differ.
    x.groupNames = {QStringLiteral("a"), QStringLiteral("b")};
    y.groupNames = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(x, y);

    const VM2<int, bool> v{1, true};
    EXPECT_EQ(v, (VM2<int, bool>{1, true}));
    EXPECT_EQ(v.toString(), QStringLiteral("VM2<int, bool>(a: 1, b: true)"));
    // int and qint64 must give separate VM2 types; a mix-up stops the build instead of failing at
    // run time.
    static_assert(!std::is_same_v<VM2<int, bool>, VM2<qint64, bool>>);
    const VM3<std::optional<QString>, std::optional<QString>, std::optional<Dns>> setup{QStringLiteral("p"), {}, Dns{}};
    EXPECT_EQ(setup, setup);

    NetworkDetectionState n1{true, false, IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("NL")}}, n2 = n1;
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(n1.toString(), QStringLiteral("NetworkDetectionState(isLoading: true, isTesting: false, "
                                            "ipInfo: IpInfo{ip: 203.0.113.7, countryCode: NL})"));
    // n2 holds its own ipInfo, so changing it leaves n1 alone and the two then differ by content.
    // An absent ipInfo differs from a present one too.
    n2.ipInfo->countryCode = QStringLiteral("DE");
    EXPECT_NE(n1, n2);
    n2.ipInfo.reset();
    EXPECT_NE(n1, n2);
    EXPECT_EQ(ProxyState({true, true, {QStringLiteral("localhost")}, 7890}).toString(),
              QStringLiteral("ProxyState(isStart: true, systemProxy: true, bassDomain: [localhost], port: 7890)"));
}

TEST(WidgetRecordsTest, MessagesAndAppBar)
{
    const CommonMessage m1 = CommonMessage::create(QStringLiteral("hi")),
                        m2 = CommonMessage::create(QStringLiteral("hi"));
    // Equal text does not make equal messages, so removeOne(m1) takes out that very message and
    // leaves m2, even though both say "hi".
    EXPECT_NE(m1, m2);
    EXPECT_EQ(m1.duration, std::chrono::seconds(3));
    QList<CommonMessage> shown{m1, m2};
    shown.removeOne(m1);
    EXPECT_EQ(shown, QList<CommonMessage>{m2});

    auto onSearch = std::make_shared<const std::function<void(const QString &)>>([](const QString &) {});
    AppBarState bar;
    bar.searchState = AppBarSearchState{onSearch, false};
    EXPECT_FALSE(bar.searchState->isSearch);
    AppBarState other;
    other.actions = QVariantList{QStringLiteral("refresh")};
    bar.actions = QVariantList{QStringLiteral("refresh")};
    other.searchState = AppBarSearchState{onSearch, false};
    EXPECT_EQ(bar, other);
    // std::function offers no comparison of two functions, so the shared pointer is what counts.
    // Copying the function into a new pointer gives a different state although both do the same.
    other.searchState =
        AppBarSearchState{std::make_shared<const std::function<void(const QString &)>>(*onSearch), false};
    EXPECT_NE(bar, other);

    auto onExit = std::make_shared<const std::function<void()>>([] {});
    EXPECT_EQ((AppBarEditState{0, false, onExit}), (AppBarEditState{0, false, onExit}));
    EXPECT_TRUE(AppBarEditState({2, true, onExit})
                    .toString()
                    .startsWith(QStringLiteral("AppBarEditState(editCount: 2, isEdit: true, onExit: ")));
}

} // namespace
} // namespace vesk::models
