#pragma once

#include "account/features/auth/captcha/captcha.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <QHash>
#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlWebChannel;

namespace vesk::detail {
template <typename T> class SharedOutcome;
}

namespace vesk::account {

// One captcha run at a time: the page the dialog's web view loads, and the first of token, page failure,
// main-frame load error, time-out and dismissal that decides the result. The dialog (CaptchaDialog.qml) only
// draws and forwards the web view's events here.
// What the page's script reaches through the channel: one call that hands over the page's report.
class CaptchaHandler : public QObject {
    Q_OBJECT
public:
    explicit CaptchaHandler(std::function<void(const QVariant &)> onReport, QObject *parent = nullptr)
        : QObject(parent), onReport(std::move(onReport))
    {
    }
    Q_INVOKABLE void post(const QVariant &message) { onReport(message); }

private:
    std::function<void(const QVariant &)> onReport;
};

class CaptchaSolver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY changed FINAL)
    Q_PROPERTY(QString html READ html NOTIFY changed FINAL)
    Q_PROPERTY(QUrl baseUrl READ baseUrl NOTIFY changed FINAL)
    Q_PROPERTY(int dialogHeight READ dialogHeight NOTIFY changed FINAL)
    Q_PROPERTY(QString handlerName READ handlerName CONSTANT FINAL)
    // The web view's channel: it publishes the one "captcha" handler and nothing else.
    Q_PROPERTY(QObject *channel READ channel CONSTANT FINAL)

public:
    static constexpr std::chrono::seconds readyLimit{60};

    // No default: a default-constructible singleton would make the QML engine build its own object instead of
    // taking the process's one from create().
    explicit CaptchaSolver(QObject *parent);
    ~CaptchaSolver() override;
    static CaptchaSolver &instance();
    static CaptchaSolver *create(QQmlEngine *, QJSEngine *);

    bool isOpen() const { return run != nullptr; }
    QString html() const { return pageHtml; }
    QUrl baseUrl() const { return pageBase; }
    int dialogHeight() const { return height; }
    QString handlerName() const { return QString::fromLatin1(captchaHandlerName); }
    QObject *channel();
    // The objects the channel publishes, by name.
    QHash<QString, QObject *> publishedObjects();

    // Completes exactly once. A run still open is dismissed first.
    Task<CaptchaResult> solve(QString origin, CaptchaSpec spec);

    // The page's one report through the "captcha" handler.
    Q_INVOKABLE void report(const QVariant &message);
    Q_INVOKABLE void loadFailed(bool mainFrame, const QString &description);
    // Level: 0 info, 1 warning, 2 error (the web view's console levels).
    Q_INVOKABLE void consoleMessage(int level, const QString &message);
    // The user closed the dialog.
    Q_INVOKABLE void dismiss();

    // The console line that goes to the log, or empty when the message is filtered out.
    static QString consoleLogLine(int level, const QString &message);

signals:
    void changed();

private:
    struct Run;
    void finish(CaptchaResult result);

    std::shared_ptr<Run> run;
    QQmlWebChannel *webChannel = nullptr;
    QString pageHtml;
    QUrl pageBase;
    int height = 260;
};

} // namespace vesk::account
