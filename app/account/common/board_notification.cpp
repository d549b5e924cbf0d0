/*
 * Shows short notices in the floating bar and runs the error dialog with its log export. Notices
 * go through showBar, which drops them while no navigator is mounted, to the bar singleton; its
 * changed signal makes QML read the new state, and a timer hides it again. The export hook has to
 * be installed before a dialog opens, because each dialog model takes its own copy when it is
 * made.
 */
#include "account/common/board_notification.h"

#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "common/qml_singleton.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

#include <type_traits>

namespace vesk::account {
namespace {

// A function-local static is built at first use, whatever the order in which other statics start.
// It is returned by reference so that setExportLogs can replace it, and is empty until then.
ErrorDetailDialogModel::ExportLogs &exportHook()
{
    static ErrorDetailDialogModel::ExportLogs hook;
    return hook;
}

bool navigatorMounted()
{
    return DialogService::instance().hasNavigator();
}

void showBar(AccountSnackBar::Kind kind, const QString &text, std::chrono::milliseconds duration)
{
    if (!navigatorMounted()) {
        return;
    }
    AccountSnackBar::instance().show(kind, text, duration);
}

} // namespace

AccountSnackBar::AccountSnackBar(QObject *parent) : QObject(parent) {}

// For a default-constructible singleton QML calls the constructor and ignores create(). Making the
// constructor public would thus give QML a second bar that show() never reaches.
static_assert(!std::is_default_constructible_v<AccountSnackBar>, "QML must take the singleton from create()");

AccountSnackBar &AccountSnackBar::instance()
{
    // The lambda is written inside the class's own method because the constructor is private and
    // the helper could not call it.
    return sharedQmlSingleton<AccountSnackBar>([] { return new AccountSnackBar(); });
}

AccountSnackBar *AccountSnackBar::create(QQmlEngine *, QJSEngine *)
{
    return handToQmlEngine(instance());
}

void AccountSnackBar::show(Kind kind, const QString &text, std::chrono::milliseconds duration)
{
    // A new notice replaces the one on screen instead of waiting behind it.
    shown = true;
    message = text;
    current = kind;
    // Emitted after all three fields are set, since bindings read them again during the signal.
    emit changed();
    hideTimer.start(duration, [this] { hide(); });
}

void AccountSnackBar::hide()
{
    // Reached from the timer and from QML alike. Stopping first means that an early hide leaves no
    // countdown behind; text and kind keep their last values.
    hideTimer.stop();
    if (!shown) {
        return;
    }
    shown = false;
    emit changed();
}

QString AccountSnackBar::kind() const
{
    switch (current) {
    case Kind::error:
        return QStringLiteral("error");
    case Kind::success:
        return QStringLiteral("success");
    case Kind::confirmed:
        return QStringLiteral("confirmed");
    case Kind::info:
        break;
    }
    return QStringLiteral("info");
}

double AccountSnackBar::sideMargin(double windowWidth) const
{
    return snackBarMargins(windowWidth).left();
}

// The message is scrubbed once, here, so the property QML reads never holds the raw text. Inside
// this class exportHook means the member, not the free function above.
ErrorDetailDialogModel::ErrorDetailDialogModel(const QString &message, ExportLogs exportLogs, QObject *parent)
    : QObject(parent), text(scrubSecrets(message)), exportHook(std::move(exportLogs))
{
}

QString ErrorDetailDialogModel::title() const
{
    return AppLocalizations::current()->loginFailedTitle();
}

QString ErrorDetailDialogModel::confirmText() const
{
    return AppLocalizations::current()->iUnderstand();
}

QString ErrorDetailDialogModel::exportText() const
{
    const auto l10n = AppLocalizations::current();
    return running ? l10n->exportingLogs() : l10n->exportLogs();
}

void ErrorDetailDialogModel::exportLogs()
{
    // runExport() makes the same check because it can also be awaited directly; this one avoids
    // launching a task that would end at once.
    if (running) {
        return;
    }
    launch(QStringLiteral("error detail export"), runExport());
}

Task<void> ErrorDetailDialogModel::runExport()
{
    if (running) {
        co_return;
    }
    // Set before the first suspension, so that a second click during the export is turned away.
    running = true;
    emit exportingChanged();
    // The model can be destroyed while the export is awaited; this pointer then becomes null,
    // whereas "this" would dangle.
    QPointer<ErrorDetailDialogModel> self(this);
    const auto l10n = AppLocalizations::current();
    // Holds three outcomes: true for saved, false for not saved or no hook installed, and empty
    // when the export threw, with the reason in failure.
    std::optional<bool> saved;
    QString failure;
    try {
        // The hook is copied: the dialog, and the hook with it, may go away while the export runs.
        const ExportLogs hook = exportHook;
        if (hook) {
            Task<bool> exporting = hook();
            saved = co_await exporting;
        } else {
            saved = false;
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The order matters: isClosed is a member, so it may be read only once self shows that the
    // model still exists.
    if (!self || isClosed) {
        co_return;
    }
    if (saved) {
        if (*saved) {
            // The text's own mark is the only one: an icon beside it would show two.
            showBar(AccountSnackBar::Kind::confirmed, QStringLiteral("✅ ") + l10n->diagnosticLogsExported(),
                    BoardNotification::exportResultDuration);
        } else {
            showBar(AccountSnackBar::Kind::info, QStringLiteral("❌ ") + l10n->exportFailedMaybeCancelled(),
                    BoardNotification::exportResultDuration);
        }
    } else {
        showBar(AccountSnackBar::Kind::info,
                QStringLiteral("❌ ") + l10n->exportFailed() + QStringLiteral(": ") + scrubSecrets(failure),
                BoardNotification::exportResultDuration);
    }
    running = false;
    emit exportingChanged();
}

// Notices carry the failure as it happened, hosts and addresses included: that is what a user quotes to support.
// Only credentials that a failure may have carried along (a token, a password, a key in a URL) are hidden.
void BoardNotification::showError(const QString &message)
{
    showBar(AccountSnackBar::Kind::error, QStringLiteral("❌ ") + scrubSecrets(message), barDuration);
}

void BoardNotification::showInfo(const QString &message)
{
    showBar(AccountSnackBar::Kind::info, message, barDuration);
}

void BoardNotification::showSuccess(const QString &message)
{
    showBar(AccountSnackBar::Kind::success, message, barDuration);
}

// The message is taken by value: a coroutine keeps a reference parameter as a mere reference,
// which could dangle after the first suspension.
Task<void> BoardNotification::showErrorWithDetail(QString message)
{
    if (!navigatorMounted()) {
        co_return;
    }
    // This coroutine owns the model and QML gets only a raw pointer, so the model has to live
    // until the dialog's task has completed.
    auto model = std::make_unique<ErrorDetailDialogModel>(message, exportHook());
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/ErrorDetailDialog.qml")), properties, true);
    (void)co_await showing;
    // Tells an export still running to show no result. The model is destroyed as this coroutine
    // ends, and the export's own pointer then turns null.
    model->markClosed();
}

void BoardNotification::setExportLogs(ErrorDetailDialogModel::ExportLogs exportLogs)
{
    // Dialogs already open keep the hook they were made with.
    exportHook() = std::move(exportLogs);
}

ErrorDetailDialogModel::ExportLogs BoardNotification::exportLogsHook()
{
    return exportHook();
}

} // namespace vesk::account
