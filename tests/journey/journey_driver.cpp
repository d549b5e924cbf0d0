// The journey driver: a Qt generic plug-in that the unchanged client loads at start-up (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=journey) to act as its user. It touches only what a person reaches in the window, the
// routed page and the view models behind its controls, and injects nothing: every step either works with what
// the client's own start-up installed or fails.
//
// VESK_JOURNEY_LOG   the file it appends one line per step to: "ok <step>", "fail <step>: <why>" or
//                    "blocked <step>: <why>" (the screen the step needs is not built), then "done".
// VESK_JOURNEY       "full" (sign in and use the account) or "expiry": sign in, wait for the subscription; the
//                    test then makes the panel expire the token and creates "<log>.go"; the driver leaves the
//                    window and comes back to it (hides and shows it, as minimising and restoring does) and
//                    waits for the login page.
// VESK_JOURNEY_EMAIL, VESK_JOURNEY_PASSWORD  the account.
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A step polls until it reports done; it fails when it has not within this limit. The limit only bounds a hung
// run: every step normally finishes in a fraction of it.
constexpr auto kStepLimit = 45s;

class JourneyDriver : public QObject {
public:
    JourneyDriver()
    {
        mode = qEnvironmentVariable("VESK_JOURNEY", QStringLiteral("full"));
        email = qEnvironmentVariable("VESK_JOURNEY_EMAIL");
        password = qEnvironmentVariable("VESK_JOURNEY_PASSWORD");
        buildSteps();
        timer.setInterval(100);
        connect(&timer, &QTimer::timeout, this, &JourneyDriver::poll);
        timer.start();
    }

private:
    struct Step {
        QString name;
        // Returns true when the step is done; sets `why` for a failure or a block.
        std::function<bool()> run;
    };

    void buildSteps()
    {
        steps.push_back({QStringLiteral("signed out"), [this] { return location() == QLatin1String("/login"); }});
        steps.push_back({QStringLiteral("login page"), [this] {
                             QObject *model = loginModel();
                             if (!model) {
                                 why = QStringLiteral("no LoginPageModel on the page ") + pageUrl();
                                 return false;
                             }
                             if (model->property("initFailed").toBool()) {
                                 why = QStringLiteral("initialisation failed: ") +
                                       model->property("initError").toString();
                                 return false;
                             }
                             return !model->property("configLoading").toBool();
                         }});
        steps.push_back({QStringLiteral("signed in"), [this] {
                             if (location() != QLatin1String("/login")) {
                                 return true;
                             }
                             QObject *model = loginModel();
                             if (!model) {
                                 return false;
                             }
                             if (!submitted) {
                                 model->setProperty("email", email);
                                 model->setProperty("password", password);
                                 if (!model->property("canSubmit").toBool()) {
                                     return false;
                                 }
                                 QMetaObject::invokeMethod(model, "login");
                                 submitted = true;
                             }
                             why = QStringLiteral("still on /login; e-mail error \"%1\", password error \"%2\", "
                                                  "message \"%3\"")
                                       .arg(model->property("emailError").toString(),
                                            model->property("passwordError").toString(), messageText());
                             return false;
                         }});
        steps.push_back({QStringLiteral("subscription imported"), [this] {
                             const QDir profiles(qEnvironmentVariable("XDG_DATA_HOME") +
                                                 QStringLiteral("/Vesk/Vesk/profiles"));
                             why = QStringLiteral("no profile in ") + profiles.path();
                             return !profiles.entryList({QStringLiteral("*.yaml")}, QDir::Files).isEmpty();
                         }});
        if (mode == QLatin1String("expiry")) {
            steps.push_back({QStringLiteral("left and came back"), [this] {
                                 if (!QFile::exists(qEnvironmentVariable("VESK_JOURNEY_LOG") + QStringLiteral(".go"))) {
                                     return false;
                                 }
                                 QQuickWindow *w = window();
                                 if (!w) {
                                     return false;
                                 }
                                 if (w->isVisible()) {
                                     w->hide();
                                     return false;
                                 }
                                 w->show();
                                 w->requestActivate();
                                 return true;
                             }});
            steps.push_back({QStringLiteral("expired to the login page"), [this] {
                                 if (location() == QLatin1String("/login") && loginModel()) {
                                     return true;
                                 }
                                 // What asks the panel again on the way back is the account home's; without a
                                 // page at "/" nothing does.
                                 if (pageUrl().isEmpty() && std::chrono::steady_clock::now() - stepStart > 20s) {
                                     blocked = true;
                                     why = QStringLiteral("still at \"%1\", where no page is registered (the "
                                                          "account home refreshes on return)")
                                               .arg(location());
                                 }
                                 return false;
                             }});
            return;
        }
        // The account home holds the connect control, the groups and nodes with their delays, and the way to
        // sign out. Without a page at "/" none of them can be reached.
        for (const char *name : {"connected", "groups and nodes shown", "delay tested", "another node picked",
                                 "disconnected", "signed out again"}) {
            steps.push_back(
                {QString::fromLatin1(name), [this] {
                     if (pageUrl().isEmpty()) {
                         blocked = true;
                         why = QStringLiteral("no page is registered at \"%1\" (the account home)").arg(location());
                     }
                     return false;
                 }});
        }
    }

    void poll()
    {
        if (current >= steps.size()) {
            return;
        }
        if (!started) {
            started = true;
            stepStart = std::chrono::steady_clock::now();
        }
        why.clear();
        blocked = false;
        Step &step = steps[current];
        if (step.run()) {
            write(QStringLiteral("ok ") + step.name);
            ++current;
            stepStart = std::chrono::steady_clock::now();
        } else if (blocked) {
            // The rest of the journey needs the same screen.
            for (; current < steps.size(); ++current) {
                write(QStringLiteral("blocked ") + steps[current].name + QStringLiteral(": ") + why);
            }
        } else if (std::chrono::steady_clock::now() - stepStart > kStepLimit) {
            write(QStringLiteral("fail ") + step.name + QStringLiteral(": ") +
                  (why.isEmpty() ? QStringLiteral("at \"%1\"").arg(location()) : why));
            current = steps.size();
        }
        if (current >= steps.size()) {
            write(QStringLiteral("done"));
            timer.stop();
        }
    }

    void write(const QString &line)
    {
        QFile file(qEnvironmentVariable("VESK_JOURNEY_LOG"));
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    }

    QQuickWindow *window() const
    {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->property("shell").isValid()) {
                return quick;
            }
        }
        return nullptr;
    }

    QObject *router() const
    {
        QQuickWindow *w = window();
        QObject *shell = w ? w->property("shell").value<QObject *>() : nullptr;
        return shell ? shell->property("router").value<QObject *>() : nullptr;
    }

    QString location() const
    {
        QObject *r = router();
        return r ? r->property("location").toString() : QString();
    }

    QString pageUrl() const
    {
        QObject *r = router();
        return r ? r->property("page").toUrl().toString() : QString();
    }

    QString messageText() const
    {
        QQuickWindow *w = window();
        QObject *shell = w ? w->property("shell").value<QObject *>() : nullptr;
        QObject *messages = shell ? shell->property("messages").value<QObject *>() : nullptr;
        return messages ? messages->property("currentText").toString() : QString();
    }

    // The login page's model, as the shown page holds it. Loaded pages hang in the tree of items, not always in
    // the window's tree of objects.
    QObject *loginModel() const
    {
        QQuickWindow *w = window();
        return w ? findModel(w->contentItem(), "LoginPageModel") : nullptr;
    }

    static QObject *findModel(QQuickItem *item, const char *className)
    {
        const auto is = [className](QObject *o) {
            return o && QByteArray(o->metaObject()->className()).contains(className);
        };
        if (!item) {
            return nullptr;
        }
        if (QObject *held = qvariant_cast<QObject *>(item->property("model")); is(held)) {
            return held;
        }
        for (QObject *o : item->children()) {
            if (is(o)) {
                return o;
            }
        }
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findModel(child, className)) {
                return found;
            }
        }
        return nullptr;
    }

    QString mode;
    QString email;
    QString password;
    std::vector<Step> steps;
    size_t current = 0;
    bool started = false;
    bool submitted = false;
    bool blocked = false;
    QString why;
    std::chrono::steady_clock::time_point stepStart;
    QTimer timer;
};

class JourneyPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "journey_driver.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        return key.compare(QLatin1String("journey"), Qt::CaseInsensitive) == 0 ? new JourneyDriver : nullptr;
    }
};

} // namespace

#include "journey_driver.moc"
