#pragma once

#include "runtime/clock.h"
#include "runtime/task.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class QQmlEngine;
class QJSEngine;

namespace vesk::account {

// The one floating bar at the bottom of the window. A new bar replaces the one on screen at once; bars asked for
// before the window's navigator exists are dropped. The QML AccountSnackBar draws it.
class AccountSnackBar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountSnackBarState)
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY changed FINAL)
    Q_PROPERTY(QString text READ text NOTIFY changed FINAL)
    Q_PROPERTY(QString kind READ kind NOTIFY changed FINAL)
public:
    // success: green with a check icon; confirmed: green, the text carrying its own mark.
    enum class Kind { info, error, success, confirmed };

    static AccountSnackBar &instance();
    // The QML singleton is the process's bar.
    static AccountSnackBar *create(QQmlEngine *, QJSEngine *);

    void show(Kind kind, const QString &text, std::chrono::milliseconds duration);
    Q_INVOKABLE void hide();

    bool visible() const { return shown; }
    QString text() const { return message; }
    // "info", "error", "success" or "confirmed".
    QString kind() const;
    // Left, right and bottom margin for a window of this width: 300 wide and centred from 600 on.
    Q_INVOKABLE double sideMargin(double windowWidth) const;
    Q_INVOKABLE double bottomMargin() const { return 16; }

signals:
    void changed();

private:
    explicit AccountSnackBar(QObject *parent = nullptr);

    bool shown = false;
    QString message;
    Kind current = Kind::info;
    Timer hideTimer;
};

// The error-detail dialog after a failed sign-in: the title, the error text (credentials hidden: it may be copied
// and shared; hosts and addresses stay for support) and a button that exports the diagnostic logs, one export at a
// time.
class ErrorDetailDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by BoardNotification")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString message READ message CONSTANT FINAL)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT FINAL)
    Q_PROPERTY(QString exportText READ exportText NOTIFY exportingChanged FINAL)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged FINAL)
public:
    using ExportLogs = std::function<Task<bool>()>;

    ErrorDetailDialogModel(const QString &message, ExportLogs exportLogs, QObject *parent = nullptr);

    QString title() const;
    QString message() const { return text; }
    QString confirmText() const;
    QString exportText() const;
    bool exporting() const { return running; }

    // Does nothing while an export runs; the result is shown as a bar unless the dialog was closed meanwhile.
    Q_INVOKABLE void exportLogs();
    Task<void> runExport();
    Q_INVOKABLE void markClosed() { isClosed = true; }

signals:
    void exportingChanged();

private:
    QString text;
    ExportLogs exportHook;
    bool running = false;
    bool isClosed = false;
};

// Short notices of the account screens, the subscription guard and the controller, shown without a screen
// context; nothing is shown, and nothing fails, while the window has no navigator.
class BoardNotification {
public:
    static constexpr std::chrono::milliseconds barDuration{1500};
    static constexpr std::chrono::milliseconds exportResultDuration{3000};

    static void showError(const QString &message);
    static void showInfo(const QString &message);
    static void showSuccess(const QString &message);
    // Completes when the dialog is closed.
    static Task<void> showErrorWithDetail(QString message);

    // The application controller's log export (true when saved); the shell installs it.
    static void setExportLogs(ErrorDetailDialogModel::ExportLogs exportLogs);
    static ErrorDetailDialogModel::ExportLogs exportLogsHook();
};

} // namespace vesk::account
