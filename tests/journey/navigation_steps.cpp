// The navigation mode: signs in through the login page, then opens every page of the account router and of the
// pages the shell registers, each the way a person reaches it (the tab bar, the user centre's rows, list items,
// buttons), checks that a way back is shown (a back arrow, the tab bar) and takes it, then opens the page again
// and leaves it with a key or the mouse's back button; the page it came from must return each time. Everything
// is read from what the window shows and done with the mouse and keys.
//
// One line per route: "ok route <location>: <ways back taken>" or "fail route <location>: <why>", then "done".
#include "navigation_steps.h"

#include "screen.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace journey {
namespace {

using namespace std::chrono_literals;

// An action waits this long for what it needs on the screen. It only bounds a hung run: a page that is reached
// takes a fraction of it, also while the machine is busy with other tests (a sanitizer build there takes many times
// as long as on a quiet machine), and an action waits for what it needs to be shown (and to hold still) instead of
// for a fixed time.
constexpr auto kActionLimit = 90s;
constexpr auto kPressAgainAfter = 5s;
constexpr int kPressesAgain = 3;

// A text of the client in its two catalogued languages; shown when either is.
struct Txt {
    QString zh;
    QString en;
    // Shown as a part of a longer text (a label with an icon before it).
    bool part = false;
};

// A page as a person recognises it: texts it shows and texts of its neighbours it does not.
struct Page {
    QString name;
    QList<Txt> shows;
    QList<Txt> hides = {};
};

// One thing a person does or waits for; returns true when done and sets `why` while it is not.
struct Action {
    QString what;
    std::function<bool(QString &why)> poll;
};

// A way back from a stacked page, beside its back arrow.
enum class Way { escape, altLeft, backspace, mouseBack };

QString nameOf(Way way)
{
    switch (way) {
    case Way::escape:
        return QStringLiteral("Esc");
    case Way::altLeft:
        return QStringLiteral("Alt+Left");
    case Way::backspace:
        return QStringLiteral("Backspace");
    case Way::mouseBack:
        return QStringLiteral("the mouse's back button");
    }
    return {};
}

// A route's check: the actions in order and what the line reports when they all succeed.
struct RouteCheck {
    QString route;
    QString waysBack;
    std::vector<Action> actions;
};

// The texts the checks recognise pages by.
namespace text {
const Txt home{QStringLiteral("首页"), QStringLiteral("Home")};
const Txt plans{QStringLiteral("套餐"), QStringLiteral("Plans")};
const Txt userCentre{QStringLiteral("个人中心"), QStringLiteral("User Center")};
const Txt back{QStringLiteral("返回"), QStringLiteral("Return")};
const Txt close{QStringLiteral("关闭"), QStringLiteral("Close")};
const Txt notice{QStringLiteral("公告"), QStringLiteral("Notice")};
const Txt email{QStringLiteral("邮箱"), QStringLiteral("Email")};
const Txt password{QStringLiteral("密码"), QStringLiteral("Password")};
const Txt planInfo{QStringLiteral("购买订阅"), QStringLiteral("Plans")};
const Txt buyNow{QStringLiteral("立即购买"), QStringLiteral("Buy Now")};
const Txt purchase{QStringLiteral("购买套餐"), QStringLiteral("Purchase subscription")};
const Txt orders{QStringLiteral("订单记录"), QStringLiteral("Order History")};
const Txt recharge{QStringLiteral("余额充值"), QStringLiteral("Top up")};
const Txt traffic{QStringLiteral("流量明细"), QStringLiteral("Traffic Details")};
const Txt loadFailed{QStringLiteral("加载失败"), QStringLiteral("Load failed")};
const Txt upload{QStringLiteral("上传"), QStringLiteral("Upload"), true};
const Txt tickets{QStringLiteral("我的工单"), QStringLiteral("My Tickets")};
const Txt ticketDetails{QStringLiteral("工单详情"), QStringLiteral("Ticket Details")};
const Txt inviteRow{QStringLiteral("邀请管理"), QStringLiteral("Invitations")};
const Txt invite{QStringLiteral("邀请"), QStringLiteral("Invite")};
const Txt docs{QStringLiteral("文档中心"), QStringLiteral("Documentation")};
const Txt netcheck{QStringLiteral("网络诊断"), QStringLiteral("Network Diagnostics")};
const Txt devices{QStringLiteral("登录设备管理"), QStringLiteral("Signed-in devices")};
const Txt toolSettings{QStringLiteral("工具设置"), QStringLiteral("Tool Settings")};
const Txt tools{QStringLiteral("工具"), QStringLiteral("Tools")};
const Txt proxyChain{QStringLiteral("链式代理"), QStringLiteral("Proxy Chain")};
const Txt appRouting{QStringLiteral("应用分流"), QStringLiteral("Per-app routing")};
const Txt monitor{QStringLiteral("实时监控"), QStringLiteral("Real-time Monitor")};
const Txt connections{QStringLiteral("连接"), QStringLiteral("Connections")};
const Txt dnsQuery{QStringLiteral("DNS 查询"), QStringLiteral("DNS Query")};
const Txt unlockCheck{QStringLiteral("流媒体 / AI 解锁检测"), QStringLiteral("Streaming / AI Unlock Check")};
const Txt about{QStringLiteral("关于"), QStringLiteral("About")};
const Txt logCapture{QStringLiteral("日志采集"), QStringLiteral("Log Capture")};
const Txt logs{QStringLiteral("日志"), QStringLiteral("Logs")};
const Txt chainEntrySlot{QStringLiteral("点这里选入口节点"), QStringLiteral("Tap to select Entry node")};
const Txt selectEntryNode{QStringLiteral("选择入口节点"), QStringLiteral("Select entry node")};
const Txt addYourNode{QStringLiteral("添加自己的节点"), QStringLiteral("Add your own node")};
const Txt pasteLink{QStringLiteral("粘贴链接"), QStringLiteral("Paste Link")};
const Txt nodeSelection{QStringLiteral("节点选择"), QStringLiteral("Node")};
const Txt yourDevice{QStringLiteral("你的设备"), QStringLiteral("Your Device")};
const Txt supportTitle{QStringLiteral("在线客服"), QStringLiteral("Online Support")};
} // namespace text

// Presses that lead to a page and do nothing more when repeated: a destination of the tab bar, the support headset.
const QStringList kPressedAgain = {QStringLiteral("tap \"%1\"").arg(text::userCentre.zh),
                                   QStringLiteral("tap \"%1\"").arg(text::home.zh),
                                   QStringLiteral("tap \"%1\"").arg(text::plans.zh), QStringLiteral("tap \"\uF2CE\"")};

class NavigationDriver : public QObject {
public:
    NavigationDriver()
    {
        accountEmail = qEnvironmentVariable("VESK_JOURNEY_EMAIL");
        accountPassword = qEnvironmentVariable("VESK_JOURNEY_PASSWORD");
        article = qEnvironmentVariable("VESK_NAVIGATION_ARTICLE");
        ticket = qEnvironmentVariable("VESK_NAVIGATION_TICKET");
        part = qEnvironmentVariable("VESK_NAVIGATION_PART");
        buildChecks();
        timer.setInterval(100);
        connect(&timer, &QTimer::timeout, this, &NavigationDriver::poll);
        timer.start();
    }

private:
    // --- What is shown ---

    QQuickWindow *window() const { return shellWindow(); }

    bool shows(const Txt &t) const
    {
        QQuickWindow *w = window();
        const Match match = t.part ? Match::contains : Match::exact;
        return w && (isShown(w, t.zh, match) || isShown(w, t.en, match));
    }

    bool on(const Page &page, QString &why) const
    {
        for (const Txt &t : page.shows) {
            if (!shows(t)) {
                why = QStringLiteral("not on %1: \"%2\" is not shown").arg(page.name, t.zh);
                return false;
            }
        }
        for (const Txt &t : page.hides) {
            if (shows(t)) {
                why = QStringLiteral("not on %1: \"%2\" is shown").arg(page.name, t.zh);
                return false;
            }
        }
        return true;
    }

    QQuickItem *control(const Txt &t) const
    {
        QQuickWindow *w = window();
        if (!w) {
            return nullptr;
        }
        QQuickItem *found = findControl(w, t.zh);
        return found ? found : findControl(w, t.en);
    }

    // --- Actions ---

    // The page is shown and has settled: its first text holds still, so that a key or a press that follows lands
    // on the page and not on one still moving in or being laid out.
    Action see(const Page &page) const
    {
        return {QStringLiteral("see ") + page.name, [this, page](QString &why) {
                    if (!on(page, why)) {
                        return false;
                    }
                    QQuickWindow *w = window();
                    const Txt &first = page.shows.front();
                    QList<Shown> items = findAll(w, first.zh, first.part ? Match::contains : Match::exact);
                    if (items.isEmpty()) {
                        items = findAll(w, first.en, first.part ? Match::contains : Match::exact);
                    }
                    if (!items.isEmpty() && !isStill(w, items.back().item)) {
                        why = QStringLiteral("%1 is still moving").arg(page.name);
                        return false;
                    }
                    return true;
                }};
    }

    // Presses `item` once it is seen and holds still; sets `why` while it waits.
    bool pressWhenStill(QQuickWindow *w, QQuickItem *item, const QString &name, QString &why) const
    {
        if (!isStill(w, item)) {
            why = QStringLiteral("\"%1\" is still moving").arg(name);
            return false;
        }
        if (!click(w, item)) {
            why = QStringLiteral("\"%1\" is covered").arg(name);
            return false;
        }
        return true;
    }

    // Clicks the control labelled `label` once it holds still. On a scrolling page (`scrolling`) a row that is not
    // wholly in sight (below the first screen, under the tab bar or the header) is first brought up with the wheel
    // over its list, and one that is not there at all is looked for by turning the wheel over the page.
    Action tap(const Txt &label, bool scrolling = false) const
    {
        return {QStringLiteral("tap \"%1\"").arg(label.zh), [this, label, scrolling](QString &why) {
                    QQuickWindow *w = window();
                    if (QQuickItem *item = control(label); w && item) {
                        if (scrolling && scrollIntoView(w, item)) {
                            why = QStringLiteral("\"%1\" is being scrolled into sight").arg(label.zh);
                            return false;
                        }
                        return pressWhenStill(w, item, label.zh, why);
                    }
                    why = QStringLiteral("no control \"%1\" is shown").arg(label.zh);
                    if (scrolling && w) {
                        scroll(w, QPointF(w->width() / 2.0, w->height() / 2.0), 3);
                    }
                    return false;
                }};
    }

    // Taps the version shown on the about page ("v" and a number) `times` times, one tap a poll, as quick taps.
    Action tapVersion(int times) const
    {
        return {QStringLiteral("tap the version %1 times").arg(times),
                [this, times, done = std::make_shared<int>(0)](QString &why) {
                    static const QRegularExpression version(QStringLiteral("^v\\d"));
                    QQuickWindow *w = window();
                    const QStringList texts = w ? shownTexts(w) : QStringList();
                    const auto shown = std::find_if(texts.begin(), texts.end(),
                                                    [](const QString &text) { return version.match(text).hasMatch(); });
                    QQuickItem *item = shown == texts.end() ? nullptr : findControl(w, *shown);
                    if (!item) {
                        why = QStringLiteral("no version is shown");
                        return false;
                    }
                    if (!pressWhenStill(w, item, *shown, why)) {
                        return false;
                    }
                    return ++*done >= times;
                }};
    }

    // The back arrow of the page's header: a shown control named "Back".
    Action tapBackArrow() const
    {
        return {QStringLiteral("tap the back arrow"), [this](QString &why) {
                    QQuickWindow *w = window();
                    QQuickItem *item = control(text::back);
                    if (!item && w) {
                        // An arrow drawn without a name is still the arrow a person sees.
                        item = findControl(w, QStringLiteral("\uF04D"));
                    }
                    if (w && item) {
                        return pressWhenStill(w, item, QStringLiteral("back arrow"), why);
                    }
                    why = QStringLiteral("no back arrow is shown");
                    return false;
                }};
    }

    Action useWay(Way way) const
    {
        return {QStringLiteral("press ") + nameOf(way), [this, way](QString &why) {
                    QQuickWindow *w = window();
                    if (!w) {
                        why = QStringLiteral("no window");
                        return false;
                    }
                    switch (way) {
                    case Way::escape:
                        key(w, Qt::Key_Escape);
                        break;
                    case Way::altLeft:
                        key(w, Qt::Key_Left, Qt::AltModifier);
                        break;
                    case Way::backspace:
                        key(w, Qt::Key_Backspace);
                        break;
                    case Way::mouseBack:
                        mouseBack(w);
                        break;
                    }
                    return true;
                }};
    }

    // Clicks into the field shown with `placeholder` (not its caption, which may read the same) and types `value`
    // over what it holds.
    Action fill(const Txt &placeholder, const QString &value) const
    {
        return {QStringLiteral("type into \"%1\"").arg(placeholder.zh), [this, placeholder, value](QString &why) {
                    QQuickWindow *w = window();
                    if (!w) {
                        return false;
                    }
                    for (const QString &label : {placeholder.zh, placeholder.en}) {
                        for (const Shown &shown : findAll(w, label)) {
                            if (shown.item->property("placeholderText").toString() == label) {
                                if (!pressWhenStill(w, shown.item, label, why)) {
                                    return false;
                                }
                                replaceText(w, value);
                                return true;
                            }
                        }
                    }
                    why = QStringLiteral("no field \"%1\" is shown").arg(placeholder.zh);
                    return false;
                }};
    }

    // Closes the notice dialog the account home opens after signing in, with its close button, once it shows.
    Action dismissNotice() const
    {
        struct Progress {
            int waited = 0;
            bool closed = false;
        };
        return {QStringLiteral("close the notice"), [this, progress = std::make_shared<Progress>()](QString &why) {
                    QQuickWindow *w = window();
                    if (!w) {
                        return false;
                    }
                    if (!shows(text::notice)) {
                        // Gone, or never opened: after a few seconds without it, go on.
                        return progress->closed || ++progress->waited > 40;
                    }
                    if (QQuickItem *close = findControl(w, QStringLiteral("\uF156"))) {
                        if (!pressWhenStill(w, close, QStringLiteral("close"), why)) {
                            return false;
                        }
                    } else {
                        key(w, Qt::Key_Escape);
                    }
                    progress->closed = true;
                    why = QStringLiteral("the notice stays open");
                    return false;
                }};
    }

    // The clipboard holds a text that begins with `prefix` (what the client copied for the user to paste).
    Action clipboardHolds(const QString &prefix) const
    {
        return {QStringLiteral("the clipboard holds the link"), [prefix](QString &why) {
                    const QClipboard *clipboard = QGuiApplication::clipboard();
                    const QString text = clipboard ? clipboard->text() : QString();
                    why = QStringLiteral("the clipboard holds \"%1\"").arg(text);
                    return text.startsWith(prefix);
                }};
    }

    // The signed-in user's subscription is stored as a profile (the client imports it after signing in).
    Action subscriptionImported() const
    {
        return {QStringLiteral("wait for the subscription"), [](QString &why) {
                    const QDir profiles(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Vesk/Vesk/profiles"));
                    why = QStringLiteral("no profile in ") + profiles.path();
                    return !profiles.entryList({QStringLiteral("*.yaml")}, QDir::Files).isEmpty();
                }};
    }

    Action press(Qt::Key k) const
    {
        return {QStringLiteral("press key %1").arg(int(k)), [this, k](QString &) {
                    if (QQuickWindow *w = window()) {
                        key(w, k);
                        return true;
                    }
                    return false;
                }};
    }

    // --- The checks ---

    // A page stacked over `from`: reached by `open`, left by its back arrow, reached again and left by `way`.
    void stacked(const QString &route, const Page &from, const Page &page, const std::vector<Action> &open,
                 const std::vector<Action> &reach = {})
    {
        const Way way = ways[wayTurn++ % ways.size()];
        RouteCheck check{route, QStringLiteral("back arrow, ") + nameOf(way), reach};
        auto &a = check.actions;
        a.push_back(see(from));
        a.insert(a.end(), open.begin(), open.end());
        a.push_back(see(page));
        a.push_back(tapBackArrow());
        a.push_back(see(from));
        a.insert(a.end(), open.begin(), open.end());
        a.push_back(see(page));
        a.push_back(useWay(way));
        a.push_back(see(from));
        checks.push_back(std::move(check));
    }

    // A shell branch reached from `from` by `open`; the tab bar leads back.
    void tabbed(const QString &route, const Page &from, const Txt &fromTab, const Page &page,
                const std::vector<Action> &open)
    {
        RouteCheck check{route, QStringLiteral("the tab bar"), {}};
        auto &a = check.actions;
        a.push_back(see(from));
        a.insert(a.end(), open.begin(), open.end());
        a.push_back(see(page));
        a.push_back(tap(fromTab));
        a.push_back(see(from));
        checks.push_back(std::move(check));
    }

    void buildChecks()
    {
        using namespace text;
        const Page loginPage{QStringLiteral("the login page"), {email, password}};
        const Page homePage{QStringLiteral("the account home"), {home, userCentre}, {planInfo, orders}};
        const Page plansPage{QStringLiteral("the plans"), {planInfo, buyNow}};
        const Page purchasePage{QStringLiteral("the plan purchase"), {purchase}, {buyNow, userCentre}};
        const Page minePage{QStringLiteral("the user centre"), {orders, tickets}};
        // A page stacked over the user centre shows its title and none of the user centre's other rows.
        const auto overMine = [&](const QString &name, const Txt &title) {
            return Page{name, {title}, {title.zh == orders.zh ? tickets : orders}};
        };
        const Page toolsPage{QStringLiteral("the tools"), {tools}, {orders}};
        const auto toolFrame = [](const QString &name, const Txt &title, const Txt &hidden) {
            return Page{name, {title}, {hidden}};
        };

        // Signed out at start: the login page, left by signing in.
        {
            RouteCheck check{QStringLiteral("/login"), QStringLiteral("signing in"), {}};
            auto &a = check.actions;
            a.push_back(see(loginPage));
            a.push_back(fill(email, accountEmail));
            a.push_back(fill(password, accountPassword));
            // Esc and Backspace outside a field leave nothing: there is no page beneath the login page.
            a.push_back(useWay(Way::escape));
            a.push_back(see(loginPage));
            // The password field signs in on Enter.
            a.push_back(fill(password, accountPassword));
            a.push_back(press(Qt::Key_Return));
            a.push_back(dismissNotice());
            a.push_back(see(homePage));
            checks.push_back(std::move(check));
        }
        const auto overMineReached = [&](const QString &route, const Page &page, const Txt &row) {
            stacked(route, minePage, page, {tap(row, true)}, {tap(userCentre)});
        };
        if (part == QLatin1String("support")) {
            // The support chat's side panel, opened by the headset of the account home's bar; its close button and
            // Esc each lead back to the home. In the journey's 400-pixel window the panel covers the whole window,
            // so there is no dimmed window beside it to press.
            const Txt headset{QStringLiteral("\uF2CE"), QStringLiteral("\uF2CE")};
            const Txt closePanel{QStringLiteral("\u2715"), QStringLiteral("\u2715")};
            const Page chatPanel{QStringLiteral("the support chat"), {closePanel, supportTitle}};
            Page homeAlone = homePage;
            homeAlone.hides.push_back(closePanel);
            RouteCheck check{QStringLiteral("support chat"), QStringLiteral("close button, Esc"), {}};
            auto &a = check.actions;
            const auto homeAfter = [&homeAlone](const QString &way) {
                Page page = homeAlone;
                page.name += QStringLiteral(" after ") + way;
                return page;
            };
            a.push_back(see(homeAlone));
            a.push_back(tap(headset));
            a.push_back(see(chatPanel));
            a.push_back(tap(closePanel));
            a.push_back(see(homeAfter(QStringLiteral("the close button"))));
            a.push_back(tap(headset));
            a.push_back(see(chatPanel));
            a.push_back(useWay(Way::escape));
            a.push_back(see(homeAfter(QStringLiteral("Esc"))));
            checks.push_back(std::move(check));
            return;
        }
        if (part == QLatin1String("recharge")) {
            // The top-up is offered by the user centre of panels other than VUzuzi.
            overMineReached(QStringLiteral("/mine/recharge"), overMine(QStringLiteral("the top-up"), recharge),
                            recharge);
            return;
        }
        if (part == QLatin1String("payment")) {
            // A plan paid by card on a desktop without a browser: the purchase says the payment page could not be
            // opened, leaves its link on the clipboard and waits for nothing. The unpaid order can then be paid
            // from the order history (its link is copied again) or cancelled there.
            const Txt card{QStringLiteral("Card"), QStringLiteral("Card")};
            const Txt selectMethod{QStringLiteral("选择支付方式"), QStringLiteral("Select payment method")};
            const Txt confirm{QStringLiteral("确定"), QStringLiteral("Confirm")};
            const Txt confirmPurchase{QStringLiteral("确认购买"), QStringLiteral("Confirm purchase")};
            const Txt notOpened{QStringLiteral("打开支付页面失败"), QStringLiteral("Failed to open the payment page"),
                                true};
            const Txt waiting{QStringLiteral("等待支付完成"), QStringLiteral("Waiting for payment completion")};
            const Txt goToPay{QStringLiteral("去支付"), QStringLiteral("Go to Pay")};
            const Txt linkCopied{QStringLiteral("支付链接已复制，请到浏览器里粘贴打开"),
                                 QStringLiteral("Payment link copied. Paste it into your browser to continue.")};
            const Txt cancelPayment{QStringLiteral("取消支付"), QStringLiteral("Cancel Payment")};
            const Txt continueCancel{QStringLiteral("继续取消"), QStringLiteral("Continue Cancel")};
            const Txt cancelled{QStringLiteral("已取消"), QStringLiteral("Cancelled")};
            const Txt payPage{QStringLiteral("https://pay.example.com/checkout/"),
                              QStringLiteral("https://pay.example.com/checkout/")};
            RouteCheck check{QStringLiteral("payment"), QStringLiteral("none"), {}};
            auto &a = check.actions;
            a.push_back(tap(plans));
            a.push_back(see(plansPage));
            a.push_back(tap(buyNow, true));
            a.push_back(see(purchasePage));
            a.push_back(tap(confirmPurchase, true));
            a.push_back(see(Page{QStringLiteral("the method selector"), {selectMethod}}));
            a.push_back(tap(card));
            a.push_back(tap(confirm));
            a.push_back(see(Page{
                QStringLiteral("the purchase page telling the page did not open"), {purchase, notOpened}, {waiting}}));
            a.push_back(clipboardHolds(payPage.zh));
            a.push_back(tapBackArrow());
            a.push_back(see(plansPage));
            a.push_back(tap(userCentre));
            a.push_back(see(minePage));
            a.push_back(tap(orders, true));
            a.push_back(tap(goToPay));
            a.push_back(see(Page{QStringLiteral("the waiting overlay with the link copied"), {waiting, linkCopied}}));
            a.push_back(tap(cancelPayment));
            a.push_back(tap(continueCancel));
            a.push_back(see(Page{QStringLiteral("the order cancelled"), {cancelled}, {waiting, goToPay}}));
            checks.push_back(std::move(check));
            return;
        }
        if (part == QLatin1String("links")) {
            // The user centre's website and web dashboard on a desktop without a browser: each says that the link
            // could not be opened and that it is on the clipboard.
            const Txt website{QStringLiteral("官方网站"), QStringLiteral("Website")};
            const Txt dashboard{QStringLiteral("网页版(免登录)"), QStringLiteral("Web dashboard (auto sign-in)")};
            const Txt unopened{QStringLiteral("打不开这个链接"), QStringLiteral("Can't open this link"), true};
            const Txt copied{QStringLiteral("已复制到剪贴板"), QStringLiteral("Copied to clipboard"), true};
            const Page told{QStringLiteral("the message about the link"), {unopened, copied}};
            RouteCheck check{QStringLiteral("links"), QStringLiteral("none"), {}};
            auto &a = check.actions;
            a.push_back(tap(userCentre));
            a.push_back(see(minePage));
            a.push_back(tap(website, true));
            a.push_back(see(told));
            a.push_back(clipboardHolds(QStringLiteral("https://")));
            a.push_back(see(Page{QStringLiteral("the user centre without the message"), {dashboard}, {unopened}}));
            a.push_back(tap(dashboard, true));
            a.push_back(see(told));
            checks.push_back(std::move(check));
            return;
        }
        if (part == QLatin1String("rules")) {
            // The custom rules of the current (stored encrypted) profile: the editor opens in one frame with its
            // own title and reads the profile; the profile's own rules can be taken over. The row offers the editor
            // once the subscription has been imported.
            const Txt customRules{QStringLiteral("自定义规则"), QStringLiteral("Custom Rules")};
            const Txt overrideTitle{QStringLiteral("覆写"), QStringLiteral("Override")};
            const Txt attached{QStringLiteral("附加到原始规则"), QStringLiteral("Attach on the original rules")};
            const Txt replacing{QStringLiteral("覆盖原始规则"), QStringLiteral("Override the original rule")};
            const Txt noteAddGlyph{QStringLiteral("\uF39C"), QStringLiteral("\uF39C")};
            const Txt takeOriginal{QStringLiteral("获取原始规则"), QStringLiteral("Get original rules")};
            const Txt profileRule{QStringLiteral("MATCH,Proxy"), QStringLiteral("MATCH,Proxy")};
            const Page editor{QStringLiteral("the custom rules"), {overrideTitle, attached}, {customRules, loadFailed}};
            const std::vector<Action> toTools = {tap(userCentre), see(minePage), tap(toolSettings, true)};
            RouteCheck check{QStringLiteral("custom rules"), QStringLiteral("back arrow"), toTools};
            auto &a = check.actions;
            a.push_back(see(toolsPage));
            a.push_back(subscriptionImported());
            a.push_back(tap(customRules, true));
            a.push_back(see(editor));
            a.push_back(tap(noteAddGlyph));
            a.push_back(see(Page{QStringLiteral("the replacing rules"), {overrideTitle, replacing}, {customRules}}));
            a.push_back(tap(takeOriginal));
            a.push_back(see(Page{QStringLiteral("the profile's own rules"), {profileRule}, {takeOriginal}}));
            a.push_back(tapBackArrow());
            checks.push_back(std::move(check));
            return;
        }
        if (part == QLatin1String("tools")) {
            // The pages the shell registers for the tools, each in the frame the tools open it in over the whole
            // window; each check starts from the user centre, so that one that fails leaves the next its way in.
            struct Tool {
                QString route;
                Txt row;
                QString page;
                // A row of the tools that the page covers.
                Txt hidden;
            };
            const Tool toolTable[] = {
                {QStringLiteral("/proxy-chain"), proxyChain, QStringLiteral("the proxy chain"), monitor},
                {QStringLiteral("/app-routing"), appRouting, QStringLiteral("the per-app routing"), monitor},
                {QStringLiteral("/dashboard"), monitor, QStringLiteral("the dashboard"), proxyChain},
                {QStringLiteral("/connections"), connections, QStringLiteral("the connections"), proxyChain},
                {QStringLiteral("/dns-query"), dnsQuery, QStringLiteral("the DNS query"), proxyChain},
                {QStringLiteral("/unlock-check"), unlockCheck, QStringLiteral("the unlock check"), proxyChain},
                {QStringLiteral("/about"), about, QStringLiteral("about"), proxyChain},
            };
            const std::vector<Action> toTools = {tap(userCentre), see(minePage), tap(toolSettings, true)};
            for (const Tool &tool : toolTable) {
                const Page page{tool.page, {tool.row}, {tool.hidden}};
                RouteCheck check{tool.route, QStringLiteral("back arrow, Esc"), toTools};
                auto &a = check.actions;
                a.push_back(see(toolsPage));
                a.push_back(tap(tool.row, true));
                a.push_back(see(page));
                if (tool.route == u"/proxy-chain") {
                    // The chain's node picker and, over it, the add-node sheet: each leaves by Esc, one at a time.
                    const Page picker{QStringLiteral("the entry node picker"), {selectEntryNode}, {pasteLink}};
                    a.push_back(tap(chainEntrySlot));
                    a.push_back(see(picker));
                    a.push_back(tap(addYourNode));
                    a.push_back(see(Page{QStringLiteral("the add-node sheet"), {pasteLink}}));
                    a.push_back(useWay(Way::escape));
                    a.push_back(see(picker));
                    a.push_back(useWay(Way::escape));
                    a.push_back(see(Page{page.name, {chainEntrySlot}, {selectEntryNode}}));
                }
                a.push_back(tapBackArrow());
                a.push_back(see(toolsPage));
                a.push_back(tap(tool.row, true));
                a.push_back(see(page));
                a.push_back(useWay(Way::escape));
                a.push_back(see(toolsPage));
                a.push_back(tapBackArrow());
                a.push_back(see(minePage));
                checks.push_back(std::move(check));
            }
            // The logs tab shows once developer mode (seven taps on the version in about) and log capture (a
            // switch of the tools in developer mode) are on; it leads to the logs, and the tab bar leads back.
            {
                const Page aboutPage{QStringLiteral("about"), {about}, {proxyChain}};
                std::vector<Action> reach = toTools;
                reach.push_back(see(toolsPage));
                reach.push_back(tap(about, true));
                reach.push_back(see(aboutPage));
                reach.push_back(tapVersion(7));
                reach.push_back(tapBackArrow());
                reach.push_back(see(toolsPage));
                reach.push_back(tap(logCapture, true));
                reach.push_back(see(Page{QStringLiteral("the tools with the logs tab"), {tools, logs}}));
                reach.push_back(tapBackArrow());
                tabbed(QStringLiteral("/logs"), minePage, userCentre,
                       Page{QStringLiteral("the logs"), {logs}, {orders, tickets}}, {tap(logs)});
                auto &a = checks.back().actions;
                a.insert(a.begin(), reach.begin(), reach.end());
            }
            // A language picked in the tools reaches what stays on the screen meanwhile: the tab bar under the
            // tools speaks it, and speaks Chinese again once that is picked back. Each text here is one language's
            // only, so that the check tells which one is shown.
            {
                const Txt language{QStringLiteral("语言"), QStringLiteral("Language")};
                const Txt english{QStringLiteral("英语"), QStringLiteral("English")};
                const Txt chinese{QStringLiteral("中文简体"), QStringLiteral("Simplified Chinese")};
                const Txt toolsEn{QStringLiteral("Tools"), QStringLiteral("Tools")};
                const Txt toolsZh{QStringLiteral("工具"), QStringLiteral("工具")};
                const Txt userCentreEn{QStringLiteral("User Center"), QStringLiteral("User Center")};
                const Txt userCentreZh{QStringLiteral("个人中心"), QStringLiteral("个人中心")};
                RouteCheck check{QStringLiteral("language"), QStringLiteral("the tab bar"), toTools};
                auto &a = check.actions;
                a.push_back(see(toolsPage));
                a.push_back(tap(language, true));
                a.push_back(tap(english));
                a.push_back(see(Page{QStringLiteral("the tools in English"), {toolsEn, userCentreEn}, {userCentreZh}}));
                a.push_back(tap(language, true));
                a.push_back(tap(chinese));
                a.push_back(see(Page{QStringLiteral("the tools in Chinese"), {toolsZh, userCentreZh}, {userCentreEn}}));
                a.push_back(tapBackArrow());
                a.push_back(see(minePage));
                checks.push_back(std::move(check));
            }
            return;
        }

        tabbed(QStringLiteral("/plans"), homePage, home, plansPage, {tap(plans)});
        stacked(QStringLiteral("/plans/purchase"), plansPage, purchasePage, {tap(buyNow)}, {tap(plans)});
        tabbed(QStringLiteral("/mine"), homePage, home, minePage, {tap(userCentre)});
        checks.back().actions.insert(checks.back().actions.begin(), tap(home));
        tabbed(QStringLiteral("/"), minePage, userCentre, homePage, {tap(home)});
        checks.back().actions.insert(checks.back().actions.begin(), tap(userCentre));

        {
            // The proxy chain from the node sheet of the home: its back arrow returns to the nodes, and Esc
            // closes the sheet over the home.
            const Page nodesSheet{QStringLiteral("the node sheet"), {nodeSelection}, {userCentre, yourDevice}};
            const Page chainPage{QStringLiteral("the proxy chain over the nodes"), {yourDevice}, {userCentre}};
            RouteCheck check{
                QStringLiteral("/proxy-chain (node sheet)"), QStringLiteral("back arrow, Esc"), {tap(home)}};
            auto &a = check.actions;
            a.push_back(see(homePage));
            a.push_back(tap(nodeSelection));
            a.push_back(see(nodesSheet));
            a.push_back(tap(proxyChain));
            a.push_back(see(chainPage));
            a.push_back(tapBackArrow());
            a.push_back(see(nodesSheet));
            a.push_back(tap(proxyChain));
            a.push_back(see(chainPage));
            a.push_back(useWay(Way::escape));
            a.push_back(see(homePage));
            checks.push_back(std::move(check));
        }
        overMineReached(QStringLiteral("/mine/orders"), overMine(QStringLiteral("the order history"), orders), orders);
        {
            Page trafficPage = overMine(QStringLiteral("the traffic details"), traffic);
            trafficPage.shows.push_back(upload);
            trafficPage.hides.push_back(loadFailed);
            overMineReached(QStringLiteral("/subscription"), trafficPage, traffic);
        }
        const Page ticketsPage = overMine(QStringLiteral("the tickets"), tickets);
        overMineReached(QStringLiteral("/mine/tickets"), ticketsPage, tickets);
        if (!ticket.isEmpty()) {
            const Txt subject{ticket, ticket};
            stacked(QStringLiteral("/mine/tickets/conversation"), ticketsPage,
                    Page{QStringLiteral("the conversation"), {ticketDetails, subject}, {tickets}}, {tap(subject)},
                    {tap(userCentre), tap(tickets, true)});
            // Back to the user centre for the next rows.
            checks.back().actions.push_back(tapBackArrow());
        }
        overMineReached(QStringLiteral("/mine/invite"),
                        Page{QStringLiteral("the invitations"), {invite}, {orders, inviteRow}}, inviteRow);
        overMineReached(QStringLiteral("/mine/netcheck"), overMine(QStringLiteral("the network check"), netcheck),
                        netcheck);
        overMineReached(QStringLiteral("/mine/tools"), toolsPage, toolSettings);
        overMineReached(QStringLiteral("/mine/devices"), overMine(QStringLiteral("the signed-in devices"), devices),
                        devices);
        const Page docsPage{QStringLiteral("the documentation"), {docs}, {orders}};
        tabbed(QStringLiteral("/docs"), minePage, userCentre, docsPage, {tap(docs, true)});
        checks.back().actions.insert(checks.back().actions.begin(), {tap(userCentre)});
        if (!article.isEmpty()) {
            // "<Chinese title>|<English title>".
            const Txt title{article.section(u'|', 0, 0), article.section(u'|', -1)};
            stacked(QStringLiteral("/docs/article"), docsPage, Page{QStringLiteral("the article"), {title}, {docs}},
                    {tap(title)}, {tap(userCentre), tap(docs, true)});
        }
    }

    // --- Running ---

    void log(const QString &line)
    {
        QFile file(qEnvironmentVariable("VESK_JOURNEY_LOG"));
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    }

    void poll()
    {
        if (!window()) {
            return;
        }
        if (check >= checks.size()) {
            timer.stop();
            log(QStringLiteral("done"));
            return;
        }
        RouteCheck &current = checks[check];
        if (action == 0 && !started) {
            started = true;
            actionStart = std::chrono::steady_clock::now();
        }
        QString why;
        if (current.actions[action].poll(why)) {
            ++action;
            actionStart = std::chrono::steady_clock::now();
            if (action == current.actions.size()) {
                if (!current.route.isEmpty()) {
                    log(QStringLiteral("ok route %1: %2").arg(current.route, current.waysBack));
                }
                next();
            }
            return;
        }
        // A press on a destination of the tab bar or the support entry that landed while a popup or a page change
        // was under way may have done nothing: when the page it leads to has not come, a person presses again.
        const auto sinceStart = std::chrono::steady_clock::now() - actionStart;
        if (action > 0 && pressesAgain < kPressesAgain && sinceStart > kPressAgainAfter &&
            kPressedAgain.contains(current.actions[action - 1].what)) {
            --action;
            ++pressesAgain;
            actionStart = std::chrono::steady_clock::now();
            return;
        }
        if (sinceStart > kActionLimit) {
            log(QStringLiteral("fail route %1: %2: %3; shown: %4")
                    .arg(current.route.isEmpty() ? QStringLiteral("(on the way)") : current.route,
                         current.actions[action].what, why, describeScreen(window())));
            // Whatever the failure left open is left the way a person would, so that the next route starts from
            // a page of the shell.
            for (int i = 0; i < 3; ++i) {
                key(window(), Qt::Key_Escape);
            }
            next();
        }
    }

    void next()
    {
        ++check;
        action = 0;
        started = false;
        pressesAgain = 0;
    }

    QString accountEmail;
    QString accountPassword;
    QString article;
    QString ticket;
    QString part;
    std::vector<RouteCheck> checks;
    const std::vector<Way> ways = {Way::escape, Way::altLeft, Way::backspace, Way::mouseBack};
    size_t wayTurn = 0;
    size_t check = 0;
    size_t action = 0;
    bool started = false;
    int pressesAgain = 0;
    std::chrono::steady_clock::time_point actionStart;
    QTimer timer;
};

} // namespace

QObject *createNavigationDriver()
{
    return new NavigationDriver;
}

} // namespace journey
