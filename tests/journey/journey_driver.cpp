// The journey driver: a Qt generic plug-in that the unchanged client loads at start-up (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=journey) to act as its user. It acts only through the window, as a person does: it finds a
// shown, enabled control by its text or accessible name, clicks its centre or types into the focused field, and
// reads every result from what the window shows. A step that no shown control does fails.
//
// VESK_JOURNEY_LOG   the file it appends one line per step to: "ok <step>" or "fail <step>: <why>; shown: <the
//                    texts on screen>", then "done".
// VESK_JOURNEY       "full": sign in and use the account; "navigation": every route and its way back
//                    (navigation_steps.h); "smoke": sign in, see the plan, connect, disconnect and quit by the
//                    window's close button; "expiry": switch the login page to Russian, tick "remember password",
//                    sign in, wait for the subscription; the test then makes the panel expire the token and creates
//                    "<log>.go"; the driver refreshes the user centre, which asks the panel, and waits for the login
//                    page.
//                    "idle": sign in and wait on the account home ("ok home"), then for "<log>.go" (the idle
//                    benchmark measures the disconnected home meanwhile), connect ("ok connected") and stop: the
//                    driver then does nothing at all, so that the connected home can be measured at rest.
// VESK_JOURNEY_EMAIL, VESK_JOURNEY_PASSWORD  the account.
#include "navigation_steps.h"
#include "screen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using journey::Match;

// A step polls until it reports done and fails when it has not within its limit. The limit only bounds a hung run:
// every step normally finishes in a fraction of it, and a sanitizer build on a machine kept busy by other work (a
// sign-in, a core's start) takes many times as long as on a quiet one, so no step is judged by how fast it is.
constexpr auto kStepLimit = 90s;

// A label as the client shows it in Chinese, its first language, and in Russian, which the journey switches to on
// the login page: a control is found in whichever of the two the window shows.
struct Words {
    QString zh;
    QString ru;
};

const Words kEmail{QStringLiteral("邮箱"), QStringLiteral("Эл. почта")};
const Words kPassword{QStringLiteral("密码"), QStringLiteral("Пароль")};
const Words kSignIn{QStringLiteral("登录"), QStringLiteral("Войти")};
const Words kSwitchLanguage{QStringLiteral("切换语言"), QStringLiteral("Сменить язык")};
const Words kRemember{QStringLiteral("记住密码"), QStringLiteral("Запомнить пароль")};
const Words kNodeSelection{QStringLiteral("节点选择"), QStringLiteral("Узел")};
const Words kConnect{QStringLiteral("连接"), QStringLiteral("Подключить")};
const Words kDisconnect{QStringLiteral("断开"), QStringLiteral("Отключить")};
const Words kNotConnected{QStringLiteral("未连接"), QStringLiteral("Не подключено")};
const Words kTapToConnect{QStringLiteral("点击按钮进行连接"), QStringLiteral("Нажмите кнопку, чтобы подключиться")};
const Words kUnderstood{QStringLiteral("我已了解"), QStringLiteral("Я понимаю")};
const Words kClose{QStringLiteral("关闭"), QStringLiteral("Закрыть")};
const Words kBack{QStringLiteral("返回"), QStringLiteral("Вернуться")};
const Words kTestLatency{QStringLiteral("测试延迟"), QStringLiteral("Проверить задержку")};
const Words kMode{QStringLiteral("模式"), QStringLiteral("Режим")};
const Words kRule{QStringLiteral("规则"), QStringLiteral("Правила")};
const Words kGlobal{QStringLiteral("全局"), QStringLiteral("Глобальный")};
const Words kDirect{QStringLiteral("直连"), QStringLiteral("Напрямую")};
const Words kHome{QStringLiteral("首页"), QStringLiteral("Главная")};
const Words kPlans{QStringLiteral("套餐"), QStringLiteral("Планы")};
const Words kUserCentre{QStringLiteral("个人中心"), QStringLiteral("Кабинет")};
const Words kCheckin{QStringLiteral("每日签到"), QStringLiteral("Ежедневная отметка")};
const Words kCheckedToday{QStringLiteral("今日已签到"), QStringLiteral("Сегодня уже отмечено")};
const Words kMyTickets{QStringLiteral("我的工单"), QStringLiteral("Мои обращения")};
const Words kNewTicket{QStringLiteral("新建工单"), QStringLiteral("Новое обращение")};
const Words kTicketSubject{QStringLiteral("简要描述您的问题"), QStringLiteral("Кратко опишите проблему")};
const Words kTicketDetail{QStringLiteral("请详细描述您遇到的问题..."),
                          QStringLiteral("Подробно опишите вашу проблему...")};
const Words kSubmitTicket{QStringLiteral("提交工单"), QStringLiteral("Отправить обращение")};
const Words kTicketDetails{QStringLiteral("工单详情"), QStringLiteral("Детали обращения")};
const Words kReplyHint{QStringLiteral("输入回复内容..."), QStringLiteral("Введите ответ...")};
const Words kSend{QStringLiteral("提交"), QStringLiteral("Отправить")};
const Words kRefresh{QStringLiteral("刷新"), QStringLiteral("Обновить")};
const Words kOrderHistory{QStringLiteral("订单记录"), QStringLiteral("История заказов")};
const Words kGoToPay{QStringLiteral("去支付"), QStringLiteral("Перейти к оплате")};
const Words kBuyNow{QStringLiteral("立即购买"), QStringLiteral("Купить")};
const Words kCoupon{QStringLiteral("请输入优惠码"), QStringLiteral("Введите промокод")};
const Words kVerify{QStringLiteral("验证"), QStringLiteral("Проверить")};
const Words kConfirmPurchase{QStringLiteral("确认购买"), QStringLiteral("Подтвердить покупку")};
const Words kPaymentMethod{QStringLiteral("选择支付方式"), QStringLiteral("Выберите способ оплаты")};
const Words kConfirm{QStringLiteral("确定"), QStringLiteral("ОК")};
const Words kInvitations{QStringLiteral("邀请管理"), QStringLiteral("Приглашения")};
const Words kTransfer{QStringLiteral("划转"), QStringLiteral("Перевод")};
const Words kConfirmTransfer{QStringLiteral("确认划转"), QStringLiteral("Подтвердить перевод")};
const Words kTransferTitle{QStringLiteral("划转到钱包"), QStringLiteral("Перевести на кошелёк")};
const Words kTransferAmount{QStringLiteral("请输入划转金额"), QStringLiteral("Введите сумму перевода")};
const Words kLogout{QStringLiteral("退出登录"), QStringLiteral("Выйти")};
const Words kConfirmLogout{QStringLiteral("确认退出登录"), QStringLiteral("Подтвердить выход")};
const Words kLoginDevices{QStringLiteral("登录设备管理"), QStringLiteral("Устройства в аккаунте")};
const Words kUnpaidReorder{QStringLiteral("没付款，取消并重新下单"),
                           QStringLiteral("Не оплачивал, отменить и оформить заново")};
const Words kRelogin{QStringLiteral("重新登录"), QStringLiteral("Войти снова")};

// What the stand-in panel serves: its notice, its nodes, its plans.
const QString kNoticeTitle = QStringLiteral("Welcome");
const QString kNoticeBody = QStringLiteral("Service notice for the stand-in panel.");
const QStringList kNodes{QStringLiteral("Stand-in A"), QStringLiteral("Stand-in B")};
const QString kDemoPlan = QStringLiteral("Basic");
const QString kBoughtPlan = QStringLiteral("Pro");
const QString kSupportAnswer = QStringLiteral("Please try another node.");

class JourneyDriver : public QObject {
public:
    JourneyDriver()
    {
        mode = qEnvironmentVariable("VESK_JOURNEY", QStringLiteral("full"));
        email = qEnvironmentVariable("VESK_JOURNEY_EMAIL");
        password = qEnvironmentVariable("VESK_JOURNEY_PASSWORD");
        buildSteps();
        // Quitting is the last step of the smoke run: the client ends while the driver waits for it.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            if (current < steps.size() && steps[current].name == QLatin1String("quit")) {
                write(QStringLiteral("ok quit"));
                write(QStringLiteral("done"));
                current = steps.size();
            }
        });
        timer.setInterval(100);
        connect(&timer, &QTimer::timeout, this, &JourneyDriver::poll);
        timer.start();
    }

private:
    struct Step {
        QString name;
        // Returns true when the step is done; sets `why` while it is not.
        std::function<bool()> run;
        // A person stuck here can still go on with the next step; otherwise a failure ends the journey.
        bool goesOn = false;
        Clock::duration limit = kStepLimit;
        // Run once when the step failed and the journey goes on (a menu left open is closed, as a person would).
        std::function<void()> afterFailure = {};
    };

    // ----- what the window shows and what a person does to it

    QQuickItem *find(const Words &words, Match match = Match::exact) const
    {
        QQuickItem *item = journey::findControl(window, words.zh, match);
        return item ? item : journey::findControl(window, words.ru, match);
    }

    bool shows(const Words &words, Match match = Match::exact) const
    {
        return journey::isShown(window, words.zh, match) || journey::isShown(window, words.ru, match);
    }

    bool shows(const QString &text, Match match = Match::exact) const { return journey::isShown(window, text, match); }

    // Shown at all, enabled or not (a button waiting for its form).
    bool present(const Words &words) const
    {
        return !journey::findAll(window, words.zh).isEmpty() || !journey::findAll(window, words.ru).isEmpty();
    }

    bool press(const Words &words, Match match = Match::exact)
    {
        QQuickItem *item = find(words, match);
        if (!item || !journey::click(window, item)) {
            why = QStringLiteral("no shown, enabled control \"%1\"").arg(words.zh);
            return false;
        }
        return true;
    }

    bool press(const QString &label, Match match = Match::exact)
    {
        QQuickItem *item = journey::findControl(window, label, match);
        if (!item || !journey::click(window, item)) {
            why = QStringLiteral("no shown, enabled control \"%1\"").arg(label);
            return false;
        }
        return true;
    }

    // Clicks the field that shows `placeholder` and types `text` over what it holds.
    bool fill(const Words &placeholder, const QString &text)
    {
        if (!press(placeholder)) {
            why = QStringLiteral("no field \"%1\"").arg(placeholder.zh);
            return false;
        }
        journey::replaceText(window, text);
        return true;
    }

    // The control named `words` that has a checked state (a check box beside its own label).
    QQuickItem *checkable(const Words &words) const
    {
        for (const QString &label : {words.zh, words.ru}) {
            for (const journey::Shown &shown : journey::findAll(window, label)) {
                if (shown.item->property("checkable").isValid() && shown.item->isEnabled()) {
                    return shown.item;
                }
            }
        }
        return nullptr;
    }

    // A notice dialog stands over the page until it is acknowledged or closed (the start-up one, or one opened by
    // a click that fell through to the banner); true when one was.
    bool acknowledgeNotice()
    {
        if (shows(kUnderstood)) {
            press(kUnderstood);
            return true;
        }
        if (!shows(kNoticeBody, Match::contains)) {
            return false;
        }
        // The dialog's own close button, not the title bar's.
        QList<journey::Shown> closers = journey::findAll(window, kClose.zh) + journey::findAll(window, kClose.ru);
        for (auto it = closers.rbegin(); it != closers.rend(); ++it) {
            for (const QQuickItem *at = it->item; at; at = at->parentItem()) {
                if (at->inherits("QQuickPopupItem")) {
                    journey::click(window, it->item);
                    return true;
                }
            }
        }
        return false;
    }

    bool atHome() const { return shows(kNodeSelection); }

    bool nodeSheetOpen() const { return find(kTestLatency) != nullptr; }

    // A node card of the sheet shows its node selected.
    std::optional<bool> nodeSelected(const QString &node) const
    {
        const QList<journey::Shown> found = journey::findAll(window, node);
        if (found.isEmpty()) {
            return std::nullopt;
        }
        return journey::isChecked(found.last().item);
    }

    // A node's card stands where it stood at the last look: while the sheet slides, a click lands beside it.
    bool nodeAtRest(const QString &node)
    {
        const QList<journey::Shown> found = journey::findAll(window, node);
        const QRectF area = found.isEmpty() ? QRectF() : found.last().area;
        const bool still = !area.isEmpty() && area == nodeArea;
        nodeArea = area;
        return still;
    }

    // ----- the steps

    void buildSteps()
    {
        addSignInSteps(mode == QLatin1String("expiry"));
        if (mode == QLatin1String("smoke")) {
            addSmokeSteps();
            return;
        }
        if (mode == QLatin1String("idle")) {
            addIdleSteps();
            return;
        }
        steps.push_back({QStringLiteral("subscription imported"), [this] {
                             const QDir profiles(qEnvironmentVariable("XDG_DATA_HOME") +
                                                 QStringLiteral("/Vesk/Vesk/profiles"));
                             why = QStringLiteral("no profile in ") + profiles.path();
                             return !profiles.entryList({QStringLiteral("*.yaml")}, QDir::Files).isEmpty();
                         }});
        if (mode == QLatin1String("expiry")) {
            addExpirySteps();
            return;
        }
        addConnectSteps();
        addNodeSteps();
        addModeSteps();
        addAccountSteps();
        addDeadEndSteps();
        addSignOutSteps();
    }

    // The sign-out at the end of the user centre: its list is scrolled to the end, where the signed-in devices row
    // and the sign-out button stand whole above the tab bar; the button asks first, and the login page follows.
    void addSignOutSteps()
    {
        steps.push_back({QStringLiteral("signed out again"), [this] {
                             switch (phase) {
                             case 0: {
                                 // Once scrolled, the user centre's first rows are out of sight.
                                 if (!shows(kMyTickets) && !scrolledToLogout) {
                                     press(kUserCentre);
                                     why = QStringLiteral("the user centre is not shown");
                                     return false;
                                 }
                                 // The entry sits at the end of the user centre's list: the wheel brings it up,
                                 // and the press waits until the list has stopped, since a press on a moving list
                                 // only stops it.
                                 why = QStringLiteral("the sign-out button and the signed-in devices row cannot be "
                                                      "scrolled whole into view");
                                 QQuickItem *logout = buttonOf(find(kLogout));
                                 QQuickItem *devices = buttonOf(find(kLoginDevices));
                                 if (!logout) {
                                     journey::scroll(window, QPointF(window->width() / 2.0, window->height() / 2.0), 3);
                                     scrolledToLogout = true;
                                     return false;
                                 }
                                 if (journey::scrollIntoView(window, logout)) {
                                     scrolledToLogout = true;
                                     return false;
                                 }
                                 if (wholeShown(logout) && wholeShown(devices) && journey::isStill(window, logout) &&
                                     journey::click(window, logout)) {
                                     next();
                                 }
                                 return false;
                             }
                             case 1:
                                 // The confirmation's own button stands above the list's.
                                 why = QStringLiteral("no sign-out confirmation");
                                 if (shows(kConfirmLogout) && press(kLogout)) {
                                     next();
                                 } else if (!shows(kConfirmLogout) && Clock::now() - phaseStart > 3s) {
                                     // A press the list took (it was still settling) is made again, as a person
                                     // would.
                                     phase = 0;
                                 }
                                 return false;
                             default:
                                 why = QStringLiteral("the login page did not return");
                                 return find(kEmail) != nullptr;
                             }
                         }});
    }

    // The button a label belongs to (the label itself when it is one), or null.
    static QQuickItem *buttonOf(QQuickItem *item)
    {
        for (; item; item = item->parentItem()) {
            if (item->inherits("QQuickAbstractButton")) {
                return item;
            }
        }
        return nullptr;
    }

    // The item is on screen whole: no clipping list or window edge cuts any of it.
    bool wholeShown(const QQuickItem *item) const
    {
        if (!item) {
            return false;
        }
        const QRectF whole = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF shown = journey::shownArea(window, item);
        return !shown.isEmpty() && shown.height() >= whole.height() - 0.5 && shown.width() >= whole.width() - 0.5;
    }

    void addSignInSteps(bool russian)
    {
        steps.push_back({QStringLiteral("signed out"), [this] {
                             why = QStringLiteral("no e-mail field");
                             return find(kEmail) && find(kPassword);
                         }});
        steps.push_back({QStringLiteral("login page"), [this] {
                             // The sign-in button says it is loading the configuration until the form is ready.
                             why = QStringLiteral("no sign-in button");
                             return present(kSignIn);
                         }});
        if (russian) {
            steps.push_back({QStringLiteral("language switched to Russian"),
                             [this] {
                                 switch (phase) {
                                 case 0:
                                     if (press(kSwitchLanguage)) {
                                         next();
                                     }
                                     return false;
                                 case 1:
                                     if (press(QStringLiteral("Русский"))) {
                                         next();
                                     }
                                     return false;
                                 default:
                                     // The login page's title in Russian, and the menu closed by the choice.
                                     why = shows(QStringLiteral("Русский"))
                                               ? QStringLiteral("the language menu stays open")
                                               : QStringLiteral("the texts did not turn Russian");
                                     return shows(QStringLiteral("С возвращением")) &&
                                            !shows(QStringLiteral("Русский"));
                                 }
                             },
                             true, kStepLimit,
                             [this] {
                                 if (shows(QStringLiteral("Русский"))) {
                                     journey::key(window, Qt::Key_Escape);
                                 }
                             }});
            steps.push_back({QStringLiteral("remember password ticked"),
                             [this] {
                                 QQuickItem *box = checkable(kRemember);
                                 why = QStringLiteral("no check box \"%1\"").arg(kRemember.zh);
                                 if (!box) {
                                     return false;
                                 }
                                 if (phase == 0) {
                                     journey::click(window, box);
                                     next();
                                     return false;
                                 }
                                 why = QStringLiteral("the box is not ticked");
                                 return journey::isChecked(box);
                             },
                             true});
        }
        steps.push_back({QStringLiteral("signed in"), [this] {
                             switch (phase) {
                             case 0:
                                 if (fill(kEmail, email)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 if (fill(kPassword, password)) {
                                     next();
                                 }
                                 return false;
                             case 2:
                                 if (press(kSignIn)) {
                                     next();
                                 }
                                 return false;
                             default:
                                 why = QStringLiteral("the account home did not show");
                                 return atHome();
                             }
                         }});
    }

    // The home at rest, first disconnected, then connected. While the benchmark measures, the driver looks once a
    // second for the go-ahead file only: a look at the window would cost what is measured.
    void addIdleSteps()
    {
        steps.push_back({QStringLiteral("home"), [this] {
                             acknowledgeNotice();
                             why = QStringLiteral("the account home does not show the plan \"%1\"").arg(kDemoPlan);
                             return atHome() && shows(kDemoPlan);
                         }});
        steps.push_back({QStringLiteral("measured disconnected"),
                         [this] {
                             timer.setInterval(1000);
                             why = QStringLiteral("the benchmark never gave the go-ahead");
                             return QFile::exists(qEnvironmentVariable("VESK_JOURNEY_LOG") + QStringLiteral(".go"));
                         },
                         false, 10min});
        steps.push_back({QStringLiteral("connect"), [this] {
                             timer.setInterval(100);
                             return true;
                         }});
        addConnectSteps();
    }

    void addSmokeSteps()
    {
        steps.push_back({QStringLiteral("plan shown"), [this] {
                             acknowledgeNotice();
                             why = QStringLiteral("the account home does not show the plan \"%1\"").arg(kDemoPlan);
                             return atHome() && shows(kDemoPlan);
                         }});
        addConnectSteps();
        steps.push_back(disconnectStep());
        steps.push_back({QStringLiteral("quit"), [this] {
                             // The client's own title bar closes the window; with no tray to keep it in, the
                             // client ends (the step is reported from the application's last moment).
                             if (phase == 0) {
                                 if (press(kClose)) {
                                     next();
                                 }
                                 return false;
                             }
                             why = window->isVisible() ? QStringLiteral("the window is still shown")
                                                       : QStringLiteral("the window was hidden and the client "
                                                                        "keeps running");
                             return false;
                         }});
    }

    // The test expires the token and creates "<log>.go"; the user centre's refresh asks the panel for the account,
    // which answers that the sign-in has expired.
    void addExpirySteps()
    {
        steps.push_back({QStringLiteral("expired to the login page"), [this] {
                             if (!QFile::exists(qEnvironmentVariable("VESK_JOURNEY_LOG") + QStringLiteral(".go"))) {
                                 why = QStringLiteral("the test never expired the token");
                                 return false;
                             }
                             // The client may have asked the panel already (a refresh of its own).
                             why = QStringLiteral("the login page did not show");
                             if (find(kEmail)) {
                                 return true;
                             }
                             // Where the client asks first, it may say so in a dialog whose button signs in again.
                             if (acknowledgeNotice() || (shows(kRelogin) && press(kRelogin))) {
                                 return false;
                             }
                             // A page opened over the tabs by a press that landed while the page moved: back.
                             if (!find(kUserCentre) && find(kBack)) {
                                 press(kBack);
                                 return false;
                             }
                             QQuickItem *tickets = find(kMyTickets);
                             if (phase == 0 && press(kUserCentre)) {
                                 next();
                             } else if (phase == 1 && tickets && journey::isStill(window, tickets) && press(kRefresh)) {
                                 next();
                             } else if (phase == 2 && Clock::now() - phaseStart > 10s) {
                                 // The refresh's press may have landed elsewhere; a client that ignores the
                                 // expiry fails all the same.
                                 phase = 0;
                             } else if (phase == 1 && Clock::now() - phaseStart > 3s) {
                                 // A press that landed while the import's notice or page change was under way
                                 // left the home shown: a person presses again.
                                 phase = 0;
                             }
                             return false;
                         }});
    }

    void addConnectSteps()
    {
        steps.push_back({QStringLiteral("connected"), [this] {
                             if (acknowledgeNotice()) {
                                 return false;
                             }
                             if (phase == 0) {
                                 if (press(kConnect)) {
                                     next();
                                 }
                                 return false;
                             }
                             why = QStringLiteral("the status does not say connected");
                             // A press the notice pop-up took as it opened left the status as it was: press again.
                             if (Clock::now() - phaseStart > 10s && shows(kNotConnected) && shows(kTapToConnect)) {
                                 phase = 0;
                                 return false;
                             }
                             return atHome() && !shows(kNotConnected) && !shows(kTapToConnect);
                         }});
    }

    Step disconnectStep()
    {
        return {QStringLiteral("disconnected"), [this] {
                    if (acknowledgeNotice()) {
                        return false;
                    }
                    // The connect button takes no second switch within a moment of the first.
                    if (phase == 0 && Clock::now() - stepStart > 2s) {
                        if (press(kDisconnect)) {
                            next();
                        }
                        return false;
                    }
                    why = QStringLiteral("the status does not say disconnected");
                    return shows(kNotConnected);
                }};
    }

    // The notice banner, and the node selector sheet: its groups and nodes, a delay test, another node picked there
    // (the stand-in core is asked by the test whether its group follows), the bar naming it once the sheet closed on
    // the pick, and the sheet opened again showing the picked node selected, then left by its back arrow.
    void addNodeSteps()
    {
        steps.push_back({QStringLiteral("notice banner opened its dialog"), [this] {
                             switch (phase) {
                             case 0:
                                 if (!acknowledgeNotice() && press(kNoticeTitle)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 why = QStringLiteral("the banner opened no notice");
                                 // Closed by its own button (the title bar has one of the same name).
                                 if (shows(kNoticeBody, Match::contains) && acknowledgeNotice()) {
                                     next();
                                 }
                                 return false;
                             default:
                                 // A click while the dialog still grows can miss its button: a person clicks again.
                                 if (shows(kNoticeBody, Match::contains) && Clock::now() - phaseStart > 2s) {
                                     phase = 1;
                                 }
                                 why = QStringLiteral("the notice dialog stays open");
                                 return !shows(kNoticeBody, Match::contains);
                             }
                         }});
        steps.push_back({QStringLiteral("groups and nodes shown"), [this] {
                             if (phase == 0) {
                                 // The bar names the node in use before the sheet opens.
                                 for (const QString &node : kNodes) {
                                     if (shows(node, Match::contains)) {
                                         nodeBefore = node;
                                     }
                                 }
                                 why = QStringLiteral("the node selector bar names no node");
                                 if (!nodeBefore.isEmpty() && press(kNodeSelection)) {
                                     next();
                                 }
                                 return false;
                             }
                             // A press while the notice dialog still fades is taken by it: a person presses again.
                             if (!nodeSheetOpen() && Clock::now() - phaseStart > 2s) {
                                 phase = 0;
                             }
                             why = QStringLiteral("the node sheet does not show both nodes");
                             return nodeSheetOpen() && shows(kNodes[0]) && shows(kNodes[1]);
                         }});
        steps.push_back({QStringLiteral("delay tested"), [this] {
                             if (phase == 0) {
                                 if (press(kTestLatency)) {
                                     next();
                                 }
                                 return false;
                             }
                             why = QStringLiteral("no node shows a delay");
                             static const QRegularExpression delay(QStringLiteral("^\\d+\\s*ms$"));
                             const QStringList texts = journey::shownTexts(window);
                             return std::any_of(texts.begin(), texts.end(),
                                                [](const QString &text) { return delay.match(text).hasMatch(); });
                         }});
        steps.push_back({QStringLiteral("another node picked"),
                         [this] {
                             if (phase == 0) {
                                 why =
                                     QStringLiteral("no node card but \"%1\" shows itself unselected").arg(nodeBefore);
                                 for (const QString &node : kNodes) {
                                     if (node != nodeBefore && nodeSelected(node) == false) {
                                         picked = node;
                                         if (nodeAtRest(node) && press(node)) {
                                             next();
                                         }
                                         return false;
                                     }
                                 }
                                 return false;
                             }
                             // The card turns selected, or the sheet closes itself on the choice. A click that
                             // left neither (seen on a busy machine) is made again, as a person would.
                             if (nodeSheetOpen() && nodeSelected(picked) == false && Clock::now() - phaseStart > 3s) {
                                 phase = 0;
                             }
                             why = QStringLiteral("\"%1\" does not show selected").arg(picked);
                             return nodeSelected(picked) == true || (!nodeSheetOpen() && atHome());
                         },
                         true, kStepLimit});
        steps.push_back({QStringLiteral("node switched in the selector bar"),
                         [this] {
                             // The sheet closes itself on a pick; a person left with it open uses its back arrow.
                             if (phase == 0 && nodeSheetOpen() && Clock::now() - phaseStart > 2s && press(kBack)) {
                                 next();
                             }
                             why = QStringLiteral("the bar does not name \"%1\"").arg(picked);
                             return !picked.isEmpty() && !nodeSheetOpen() && atHome() &&
                                    shows(picked, Match::contains) && !shows(nodeBefore, Match::contains);
                         },
                         true, kStepLimit});
        steps.push_back(
            {QStringLiteral("picked node selected in the sheet"),
             [this] {
                 switch (phase) {
                 case 0:
                     nodeArea = QRectF();
                     if (press(kNodeSelection)) {
                         next();
                     }
                     return false;
                 case 1:
                     why =
                         QStringLiteral("the sheet shows \"%1\" unselected or \"%2\" selected").arg(picked, nodeBefore);
                     if (nodeSheetOpen() && nodeSelected(picked) == true && nodeSelected(nodeBefore) == false &&
                         nodeAtRest(picked) && press(kBack)) {
                         next();
                     }
                     return false;
                 default:
                     why = QStringLiteral("the node sheet stays open");
                     if (nodeSheetOpen() && Clock::now() - phaseStart > 2s) {
                         press(kBack);
                         phaseStart = Clock::now();
                     }
                     return !nodeSheetOpen() && atHome() && shows(picked, Match::contains);
                 }
             },
             true, kStepLimit});
    }

    // The mode card's sheet switches to global and back to rule; the card names the mode chosen.
    void addModeSteps()
    {
        steps.push_back({QStringLiteral("mode switched"), [this] {
                             const Words &target = phase < 3 ? kGlobal : kRule;
                             const Words &other = phase < 3 ? kRule : kGlobal;
                             if (acknowledgeNotice()) {
                                 return false;
                             }
                             switch (phase % 3) {
                             case 0:
                                 if (press(kMode)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 if (shows(kDirect) && press(target)) {
                                     next();
                                 }
                                 why = QStringLiteral("the mode sheet did not open");
                                 return false;
                             default:
                                 why = QStringLiteral("the card does not name \"%1\"").arg(target.zh);
                                 if (shows(target) && !shows(other) && !shows(kDirect)) {
                                     if (phase == 5) {
                                         return true;
                                     }
                                     next();
                                 } else if (!shows(kDirect) && Clock::now() - phaseStart > 10s) {
                                     // The sheet closed without the choice taking: a person opens it again.
                                     phase -= 2;
                                 }
                                 return false;
                             }
                         }});
        steps.push_back(disconnectStep());
    }

    // The user centre from the bottom bar: the check-in, a ticket opened and answered, and the ticket pages left by
    // their back arrows.
    void addAccountSteps()
    {
        steps.push_back({QStringLiteral("user centre shown"), [this] {
                             if (phase == 0) {
                                 if (press(kUserCentre)) {
                                     next();
                                 }
                                 return false;
                             }
                             why = QStringLiteral("the user centre does not show its entries");
                             return shows(kMyTickets);
                         }});
        steps.push_back({QStringLiteral("checked in"), [this] {
                             if (phase == 0) {
                                 if (press(kCheckin)) {
                                     next();
                                 }
                                 return false;
                             }
                             why = QStringLiteral("the chip does not say checked in");
                             return shows(kCheckedToday, Match::contains);
                         }});
        steps.push_back({QStringLiteral("ticket opened"), [this] {
                             switch (phase) {
                             case 0:
                                 if (press(kMyTickets)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 if (press(kNewTicket)) {
                                     ticketSubject =
                                         QStringLiteral("Journey ticket %1").arg(QDateTime::currentSecsSinceEpoch());
                                     next();
                                 }
                                 return false;
                             case 2:
                                 if (fill(kTicketSubject, ticketSubject)) {
                                     next();
                                 }
                                 return false;
                             case 3:
                                 if (fill(kTicketDetail, QStringLiteral("Opened by the journey."))) {
                                     next();
                                 }
                                 return false;
                             case 4:
                                 if (press(kSubmitTicket)) {
                                     next();
                                 }
                                 return false;
                             case 5:
                                 why = QStringLiteral("\"%1\" is not in the list").arg(ticketSubject);
                                 if (!present(kSubmitTicket) && shows(ticketSubject)) {
                                     next();
                                 }
                                 return false;
                             case 6:
                                 // Clicked once the sheet has finished closing; until then it takes the click.
                                 if (Clock::now() - phaseStart > 1s && press(ticketSubject)) {
                                     next();
                                 }
                                 return false;
                             default:
                                 why = QStringLiteral("the conversation of \"%1\" did not show").arg(ticketSubject);
                                 return shows(kTicketDetails) && shows(ticketSubject);
                             }
                         }});
        steps.push_back({QStringLiteral("ticket replied"), [this] {
                             switch (phase) {
                             case 0:
                                 // Support's answer arrives on the panel; the refresh icon fetches it.
                                 why = QStringLiteral("support's answer never showed");
                                 if (shows(kSupportAnswer, Match::contains)) {
                                     next();
                                 } else if (Clock::now() - phaseStart > 3s) {
                                     press(kRefresh);
                                     phaseStart = Clock::now();
                                 }
                                 return false;
                             case 1:
                                 if (fill(kReplyHint, kReply)) {
                                     next();
                                 }
                                 return false;
                             case 2:
                                 if (press(kSend)) {
                                     next();
                                 }
                                 return false;
                             default: {
                                 // Sent: the field is emptied and the reply stands in the conversation.
                                 why = QStringLiteral("the reply did not show");
                                 QList<journey::Shown> fields = journey::findAll(window, kReplyHint.zh);
                                 fields += journey::findAll(window, kReplyHint.ru);
                                 const bool emptied = std::any_of(fields.begin(), fields.end(), [](const auto &field) {
                                     return field.item->property("text").toString().isEmpty();
                                 });
                                 return emptied && shows(kReply, Match::contains);
                             }
                             }
                         }});
        steps.push_back({QStringLiteral("ticket pages left"), [this] {
                             switch (phase) {
                             case 0:
                                 if (press(kBack)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 why = QStringLiteral("the ticket list did not return");
                                 if (shows(kMyTickets) && present(kNewTicket) && press(kBack)) {
                                     next();
                                 }
                                 return false;
                             default:
                                 why = QStringLiteral("the user centre did not return");
                                 return shows(kMyTickets) && shows(kOrderHistory) && !present(kNewTicket);
                             }
                         }});
    }

    // A plan bought from the plans tab: the second plan with the coupon "SAVE10", paid by the stand-in's first
    // method (its payment arrives after the order was looked at twice); the client returns to the account home,
    // whose usage card names the new plan.
    void addPlanBoughtSteps()
    {
        steps.push_back({QStringLiteral("plan bought"),
                         [this] {
                             switch (phase) {
                             case 0:
                                 if (press(kPlans)) {
                                     next();
                                 }
                                 return false;
                             case 1: {
                                 why = QStringLiteral("no buy button under the plan \"%1\"").arg(kBoughtPlan);
                                 QQuickItem *buy = buyButtonOf(kBoughtPlan);
                                 if (buy) {
                                     journey::click(window, buy);
                                     next();
                                 } else if (Clock::now() - phaseStart > 2s) {
                                     journey::scroll(window, QPointF(window->width() / 2.0, window->height() / 2.0), 2);
                                     phaseStart = Clock::now();
                                 }
                                 return false;
                             }
                             case 2:
                                 if (fill(kCoupon, QStringLiteral("SAVE10"))) {
                                     next();
                                 }
                                 return false;
                             case 3:
                                 if (press(kVerify)) {
                                     next();
                                 }
                                 return false;
                             case 4:
                                 why = QStringLiteral("the coupon was not taken");
                                 if (Clock::now() - phaseStart > 1s && press(kConfirmPurchase)) {
                                     next();
                                 }
                                 return false;
                             case 5:
                                 // An order still waiting for its payment is asked about first; it was not paid.
                                 if (shows(kUnpaidReorder) && press(kUnpaidReorder)) {
                                     return false;
                                 }
                                 why = QStringLiteral("no payment method to choose");
                                 if (shows(kPaymentMethod) && pickFirstPaymentMethod()) {
                                     next();
                                 }
                                 return false;
                             case 6:
                                 why = QStringLiteral("the payment method was not confirmed");
                                 if (press(kConfirm)) {
                                     next();
                                 }
                                 return false;
                             default:
                                 acknowledgeNotice();
                                 why =
                                     QStringLiteral("the account home does not name the plan \"%1\"").arg(kBoughtPlan);
                                 return atHome() && shows(kBoughtPlan);
                             }
                         },
                         false, kStepLimit});
    }

    // The stand-in's methods are listed by name; the first one shown is taken.
    bool pickFirstPaymentMethod()
    {
        for (const QString &method : {QStringLiteral("支付宝"), QStringLiteral("Credit"), QStringLiteral("Card")}) {
            if (press(method)) {
                return true;
            }
        }
        return false;
    }

    // The buy button of the plan card that names `plan`: the nearest one below the name, in its column.
    QQuickItem *buyButtonOf(const QString &plan) const
    {
        QList<journey::Shown> names = journey::findAll(window, plan);
        if (names.isEmpty()) {
            names = journey::findAll(window, QStringLiteral("<p>%1</p>").arg(plan));
        }
        if (names.isEmpty()) {
            return nullptr;
        }
        const QRectF name = names.last().area;
        QQuickItem *best = nullptr;
        qreal distance = 0;
        for (const QString &label : {kBuyNow.zh, kBuyNow.ru}) {
            for (const journey::Shown &buy : journey::findAll(window, label)) {
                const bool inColumn = buy.area.right() > name.left() && buy.area.left() < name.right();
                const qreal below = buy.area.top() - name.bottom();
                if (inColumn && below >= 0 && buy.item->isEnabled() && (!best || below < distance)) {
                    best = buy.item;
                    distance = below;
                }
            }
        }
        return best;
    }

    // The order history and the invitations, reached from the user centre and left by their back arrows. The
    // pending order's payment is continued until the order is paid.
    void addDeadEndSteps()
    {
        steps.push_back({QStringLiteral("order history shown"),
                         [this] {
                             switch (phase) {
                             case 0:
                                 if (!shows(kOrderHistory)) {
                                     press(kUserCentre);
                                     why = QStringLiteral("the user centre is not shown");
                                     return false;
                                 }
                                 if (press(kOrderHistory)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 why = QStringLiteral("no pending order to pay");
                                 if (press(kGoToPay)) {
                                     next();
                                 }
                                 return false;
                             case 2:
                                 // The order's method is asked again where the order has none.
                                 if (shows(kPaymentMethod) && pickFirstPaymentMethod() && press(kConfirm)) {
                                     return false;
                                 }
                                 why = QStringLiteral("the pending order stays unpaid");
                                 return shows(kOrderHistory) && !present(kGoToPay);
                             }
                             return false;
                         },
                         false, kStepLimit});
        steps.push_back(leaveStep(QStringLiteral("order history left")));
        addPlanBoughtSteps();
        steps.push_back({QStringLiteral("invite page shown"), [this] {
                             switch (phase) {
                             case 0:
                                 // The user centre's tab brings back the page left on its stack (the ticket
                                 // list): a person leaves it by its back arrow first.
                                 if (shows(kBack)) {
                                     press(kBack);
                                     why = QStringLiteral("a page stays over the user centre");
                                     return false;
                                 }
                                 if (!shows(kInvitations)) {
                                     press(kUserCentre);
                                     why = QStringLiteral("the user centre is not shown");
                                     return false;
                                 }
                                 if (press(kInvitations)) {
                                     next();
                                 }
                                 return false;
                             case 1:
                                 // The stand-in's user has ¥300.00 of commission.
                                 why = QStringLiteral("the commission of ¥300.00 is not shown");
                                 if (shows(QStringLiteral("¥300.00")) && press(kTransfer)) {
                                     balances = moneyShown();
                                     next();
                                 }
                                 return false;
                             case 2:
                                 if (fill(kTransferAmount, QStringLiteral("1")) && press(kConfirmTransfer)) {
                                     next();
                                 }
                                 return false;
                             default:
                                 // The dialog shows its check mark for a moment and then closes itself; until then
                                 // its barrier lies over the page, and a press there only closes the dialog. The
                                 // balances behind it change.
                                 why = shows(kTransferTitle)
                                           ? QStringLiteral("the transfer dialog stays open")
                                           : QStringLiteral("the balances did not change after the transfer");
                                 return !shows(kTransferTitle) && !present(kTransferAmount) && moneyShown() != balances;
                             }
                         }});
        steps.push_back(leaveStep(QStringLiteral("invite page left")));
    }

    QStringList moneyShown() const
    {
        QStringList money = journey::shownTexts(window).filter(QStringLiteral("¥"));
        money.sort();
        return money;
    }

    // Leaves an account page by its back arrow to the user centre.
    Step leaveStep(const QString &name)
    {
        return {name, [this] {
                    if (phase == 0) {
                        why = QStringLiteral("no way back (no back arrow, no bottom bar)");
                        if (press(kBack)) {
                            next();
                        }
                        return false;
                    }
                    why = QStringLiteral("the user centre did not return");
                    return shows(kMyTickets);
                }};
    }

    // ----- running the steps

    void next()
    {
        ++phase;
        phaseStart = Clock::now();
    }

    void poll()
    {
        if (current >= steps.size()) {
            return;
        }
        window = journey::shellWindow();
        if (!window) {
            return;
        }
        if (!started) {
            started = true;
            stepStart = Clock::now();
            phaseStart = stepStart;
        }
        why.clear();
        // The start-up notice pops up once the account's notices have come, which on a busy machine can be in the
        // middle of any step: a person acknowledges it and goes on where they were.
        if (!resting() && shows(kUnderstood) && acknowledgeNotice()) {
            phaseStart = Clock::now();
            return;
        }
        Step &step = steps[current];
        if (step.run()) {
            write(QStringLiteral("ok ") + step.name);
            advance();
        } else if (Clock::now() - stepStart > step.limit) {
            write(
                QStringLiteral("fail %1: %2; %3")
                    .arg(step.name, why.isEmpty() ? QStringLiteral("not done") : why, journey::describeScreen(window)));
            if (step.goesOn) {
                if (step.afterFailure) {
                    step.afterFailure();
                }
                advance();
            } else {
                current = steps.size();
            }
        }
        if (current >= steps.size()) {
            write(QStringLiteral("done"));
            timer.stop();
        }
    }

    bool resting() const { return current < steps.size() && steps[current].name == u"measured disconnected"; }

    void advance()
    {
        ++current;
        phase = 0;
        stepStart = Clock::now();
        phaseStart = stepStart;
    }

    static void write(const QString &line)
    {
        QFile file(qEnvironmentVariable("VESK_JOURNEY_LOG"));
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    }

    const QString kReply = QStringLiteral("Thanks, it works again.");
    QString mode;
    QString email;
    QString password;
    std::vector<Step> steps;
    size_t current = 0;
    int phase = 0;
    bool started = false;
    Clock::time_point stepStart;
    Clock::time_point phaseStart;
    QQuickWindow *window = nullptr;
    QString why;
    QString nodeBefore;
    QString picked;
    QRectF nodeArea;
    QString ticketSubject;
    bool scrolledToLogout = false;
    QStringList balances;
    QTimer timer;
};

class JourneyPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "journey_driver.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("journey"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        if (qEnvironmentVariable("VESK_JOURNEY") == QLatin1String("navigation")) {
            return journey::createNavigationDriver();
        }
        return new JourneyDriver;
    }
};

} // namespace

#include "journey_driver.moc"
