/*
 * Runs the client's update from the offer to the installer or the browser. showUpdateDialog owns
 * the model behind the dialog; the model's runUpdate disconnects, probes the address, then either
 * downloads under a progress dialog or opens the browser, and offers the browser again after a
 * failure. Outside effects go through UpdateDialogPorts, apart from preferences, the clock and
 * logging. A process-wide flag admits one run at a time, and the model has to stay alive until
 * both its dialog and its run have ended.
 */
#include "ui/account/update/update_dialog.h"

#include "account/features/update_check/services/update_auto_check.h"
#include "account/features/update_check/services/update_installer.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "runtime/cancel_token.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/launch.h"
#include "runtime/signal_wait.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "state/shell_interfaces.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger dialogLogger(QStringLiteral("update_dialog"));

// One update run at a time in the whole process, whichever dialog started it.
bool inProgress = false;

// The thrown text is meant to be shown: runUpdate catches it, describes it and puts it into the
// error dialog.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error((QStringLiteral("Exception: ") + message).toStdString());
}

// Gives true when downloadAndInstall returns without throwing and false when it throws the cancel
// kind; other errors are rethrown, but only after the progress dialog has closed.
Task<bool> downloadWithProgress(UpdateCheckState state)
{
    auto model = std::make_unique<UpdateProgressModel>();
    vesk::CancelToken token;
    // Cancelling does not end the wait directly: the button's signal cancels the token, the
    // download then throws its cancel exception, and that becomes the false result.
    QObject::connect(model.get(), &UpdateProgressModel::cancelRequested, &token, &vesk::CancelToken::cancel);
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/update/UpdateProgressDialog.qml")), properties, false);
    // Stops writing once the dialog is gone, even if the download reports late.
    auto accepting = std::make_shared<bool>(true);
    UpdateProgressModel *progress = model.get();
    const std::function<void(double)> onProgress = [accepting, progress](double value) {
        if (*accepting) {
            progress->setValue(value);
        }
    };
    UpdateInstaller installer;
    // A catch handler may not contain co_await, so the error is stored here and rethrown once the
    // dialog has been awaited.
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        auto downloading = installer.downloadAndInstall(state.updateUrl.value_or(QString()), state.expectedSha256,
                                                        state.expectedSig, state.latestVersion, onProgress, &token);
        co_await downloading;
    } catch (const HttpClientException &e) {
        if (e.kind() == HttpClientException::Kind::cancel) {
            cancelled = true;
        } else {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog holds a plain pointer to the model, so it is asked to close and then awaited
    // before the model is destroyed on leaving this coroutine.
    model->dismiss();
    co_await showing;
    *accepting = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return !cancelled;
}

Task<bool> showErrorDialog(QString message, bool offerBrowser)
{
    QVariantMap properties{{QStringLiteral("message"), message}, {QStringLiteral("offerBrowser"), offerBrowser}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/update/UpdateErrorDialog.qml")), properties, true);
    const std::optional<QVariant> answer = co_await showing;
    // A dialog closed without an answer counts as declining the browser.
    co_return answer && answer->toBool();
}

} // namespace

UpdateDialogPorts defaultUpdateDialogPorts()
{
    UpdateDialogPorts ports;
    ports.disconnect = []() -> Task<bool> {
        AppControllerInterface *controller = globalState().appController();
        if (!controller) {
            // False tells runUpdate that nothing was stopped, so it skips the pause that follows a
            // disconnect.
            co_return false;
        }
        co_await controller->updateStatus(false);
        co_return true;
    };
    ports.isPackage = [](QString url) -> Task<bool> {
        UpdateInstaller installer;
        co_return co_await installer.resolveIsDirectPackageUrl(std::move(url));
    };
    ports.canInstallInApp = [](const UpdateCheckState &state) {
        return UpdateInstaller().canInstallInApp(state.expectedSha256, state.expectedSig, state.latestVersion);
    };
    ports.download = downloadWithProgress;
    ports.openExternal = [](const QUrl &url) { return launchExternalSafely(url.toString()); };
    ports.showError = showErrorDialog;
    return ports;
}

UpdateDialogModel::UpdateDialogModel(UpdateCheckState state, UpdateDialogPorts ports, QObject *parent)
    : QObject(parent), state(std::move(state)), ports(std::move(ports))
{
}

UpdateDialogModel::~UpdateDialogModel() = default;

bool UpdateDialogModel::updateInProgress()
{
    return inProgress;
}

QString UpdateDialogModel::digestText() const
{
    if (!state.expectedSha256) {
        return {};
    }
    return QStringLiteral("SHA-256: ") + state.expectedSha256->left(12) + QStringLiteral("…");
}

void UpdateDialogModel::close()
{
    // After markClosed this does nothing, so a run that finishes late sends no close request to a
    // dialog that is gone.
    if (shown) {
        emit closeRequested();
    }
}

void UpdateDialogModel::later()
{
    // A forced update cannot be put off: nothing is stored and the dialog stays open.
    if (state.forceUpdate) {
        return;
    }
    // Without a version there is nothing to remember, but the dialog still closes.
    if (state.latestVersion && !state.latestVersion->isEmpty()) {
        // Losing the choice only means the update is offered again at the next check.
        if (PreferencesStore *store = Preferences::instance().store()) {
            store->setString(QString::fromLatin1(UpdateAutoCheck::dismissedVersionKey), *state.latestVersion);
            store->setInt(QString::fromLatin1(UpdateAutoCheck::dismissedAtKey),
                          Clock::instance().now().toMSecsSinceEpoch());
        }
    }
    close();
}

void UpdateDialogModel::updateNow()
{
    launch(QStringLiteral("update now"), runUpdate());
}

void UpdateDialogModel::openInBrowser(const QString &url, const std::function<bool(const QUrl &)> &openExternal)
{
    // Blanks around the address are dropped first; strict mode then rejects malformed addresses
    // instead of repairing them.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!address.isValid()) {
        fail(QStringLiteral("升级地址格式错误: ") + address.errorString());
    }
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(QStringLiteral("升级地址不安全 (scheme=") + scheme + QStringLiteral("), 已拒绝打开"));
    }
    // An address no handler can take (an http one without a host) differs from one the system was asked to open
    // and refused: the first needs another address, the second the user's own browser.
    if (!openExternal || !isSafeExternalUrl(address)) {
        fail(QStringLiteral("系统无法打开升级地址, 请手动浏览器访问"));
    }
    if (!openExternal(address)) {
        fail(QStringLiteral("系统拒绝打开升级地址"));
    }
}

Task<void> UpdateDialogModel::runUpdate()
{
    // No co_await stands between this test and setting the flag, so a second run cannot slip in
    // while the first is suspended. The refused call returns silently.
    if (inProgress) {
        co_return;
    }
    inProgress = true;
    running = true;
    emit busyChanged();
    // Cleared on every way out, including a throw.
    struct Release {
        UpdateDialogModel *model;
        ~Release()
        {
            inProgress = false;
            // Must be cleared before the signal: showUpdateDialog wakes on busyChanged and reads
            // busy() again to decide whether the model may be destroyed.
            model->running = false;
            emit model->busyChanged();
        }
    } release{this};

    const QString url = state.updateUrl.value_or(QString());
    // With no address there is nothing to run: an optional update's dialog closes, a forced one
    // stays open.
    if (url.isEmpty()) {
        if (!state.forceUpdate) {
            close();
        }
        co_return;
    }
    bool disconnected = false;
    if (ports.disconnect) {
        try {
            auto stopping = ports.disconnect();
            disconnected = co_await stopping;
        } catch (...) {
            // Updating goes on with the connection up; the installer copes with that.
            dialogLogger.warning(QStringLiteral("更新前断开连接失败"), describeError(std::current_exception()));
            disconnected = false;
        }
    }
    // Waits 800 ms only if a connection was really stopped; a missing controller, a missing hook
    // or a failed disconnect goes straight on.
    if (disconnected) {
        co_await sleepFor(kAfterDisconnect);
    }
    std::exception_ptr failure;
    try {
        // Stays false when there is no probing hook, which sends the update to the browser.
        bool package = false;
        if (ports.isPackage) {
            auto probing = ports.isPackage(url);
            package = co_await probing;
        }
        // Only a signed package runs from inside the client; anything else goes to the browser.
        if (package && ports.canInstallInApp && ports.canInstallInApp(state)) {
            auto downloading = ports.download(state);
            if (!co_await downloading) {
                // The user cancelled the download: the dialog stays open, even for an optional
                // update, so the update can be started again.
                co_return;
            }
        } else {
            openInBrowser(url, ports.openExternal);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the catch block because asking the user needs co_await.
    if (failure) {
        const QString error = describeError(failure);
        dialogLogger.warning(QStringLiteral("更新失败"), error);
        // Once the update dialog has been closed, a failure is only logged and no error dialog
        // appears.
        if (shown && ports.showError) {
            AppLocalizations &texts = appLocalizations();
            const QString message =
                texts.upgradeFailedDetail(error) + QStringLiteral("\n\n") + texts.updBrowserFallbackHint();
            auto asking = ports.showError(message, true);
            if (co_await asking) {
                try {
                    openInBrowser(url, ports.openExternal);
                } catch (...) {
                    // The user already sees that the update failed; a browser that refuses adds nothing.
                    static_cast<void>(0);
                }
            }
        }
        // The update dialog is left open after a failure, whatever the user answered.
        co_return;
    }
    // Reached when the installer was started or the browser opened; a forced update keeps its
    // dialog on screen even then.
    if (!state.forceUpdate) {
        close();
    }
}

QString UpdateProgressModel::text() const
{
    QString out = appLocalizations().updDownloading();
    if (progress >= 0) {
        // Rounds down, so 0.756 reads as 75% and 100% appears only when the fraction reaches 1.
        // The starting value of -1 shows no percentage.
        out += QStringLiteral(" %1%").arg(int(std::floor(progress * 100)));
    }
    return out;
}

void UpdateProgressModel::setValue(double value)
{
    // Repeated reports of the same fraction do not make QML evaluate its bindings again.
    if (value != progress) {
        progress = value;
        emit valueChanged();
    }
}

Task<void> showUpdateDialog(UpdateCheckState state, bool dismissible)
{
    // This coroutine owns the model and the dialog only gets a plain pointer, so the model must
    // not be released before the dialog has closed.
    auto model = std::make_unique<UpdateDialogModel>(std::move(state), defaultUpdateDialogPorts());
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/update/UpdateDialog.qml")), properties, dismissible);
    co_await showing;
    // Comes before the wait below, so that a run still going neither opens an error dialog nor
    // asks the closed one to close.
    model->markClosed();
    // A run that outlives the dialog still reads its model.
    while (model->busy()) {
        // runUpdate works on the model's members and its Release writes to the model at the end,
        // so destroying the model earlier would leave the run with a dangling pointer.
        auto ending = waitForSignal(model.get(), &UpdateDialogModel::busyChanged);
        co_await ending;
    }
}

} // namespace vesk::account
