#pragma once

#include "account/features/update_check/models/update_check_state.h"
#include "runtime/task.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk::account {

// What the update dialog reaches outside; tests replace them. defaultUpdateDialogPorts() gives the client's.
struct UpdateDialogPorts {
    // Stops the connection before installing: false when there is no controller; throws when it failed.
    std::function<Task<bool>()> disconnect;
    // Whether the address downloads an installer package.
    std::function<Task<bool>(QString url)> isPackage;
    // Whether this update may be installed from inside the client at all (signed, with a key to check it).
    std::function<bool(const UpdateCheckState &state)> canInstallInApp;
    // Downloads, verifies and starts the installer under a progress dialog: true when started, false when the
    // user cancelled; other failures throw.
    std::function<Task<bool>(UpdateCheckState state)> download;
    // Opens an http(s) address in the system browser; false when the system refused.
    std::function<bool(const QUrl &url)> openExternal;
    // Shows the error dialog; completes with true when the user chose to download in the browser.
    std::function<Task<bool>(QString message, bool offerBrowser)> showError;
};
UpdateDialogPorts defaultUpdateDialogPorts();

// The update dialog's decisions; UpdateDialog.qml draws it and closes when asked.
class UpdateDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showUpdateDialog")
    Q_PROPERTY(bool forced READ forced CONSTANT FINAL)
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)
    Q_PROPERTY(QString releaseNotes READ releaseNotes CONSTANT FINAL)
    Q_PROPERTY(bool hasReleaseNotes READ hasReleaseNotes CONSTANT FINAL)
    Q_PROPERTY(QString digestText READ digestText CONSTANT FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)

public:
    static constexpr std::chrono::milliseconds kAfterDisconnect{800};

    UpdateDialogModel(UpdateCheckState state, UpdateDialogPorts ports, QObject *parent = nullptr);
    ~UpdateDialogModel() override;

    bool forced() const { return state.forceUpdate; }
    // "v" followed by the latest version (nothing after the "v" when there is none).
    QString versionText() const { return QStringLiteral("v") + state.latestVersion.value_or(QString()); }
    QString releaseNotes() const { return state.releaseNotes.value_or(QString()); }
    bool hasReleaseNotes() const { return !releaseNotes().isEmpty(); }
    // "SHA-256: " + the first 12 characters of the digest + "…"; empty without a digest.
    QString digestText() const;
    bool busy() const { return running; }

    Q_INVOKABLE void updateNow();
    // Puts the offered version off (optional updates only) and closes.
    Q_INVOKABLE void later();
    // The dialog went away (closed by any means): nothing reaches it any more.
    Q_INVOKABLE void markClosed() { shown = false; }

    Task<void> runUpdate();
    // Whether any dialog's update run is under way: one at a time in the whole process.
    static bool updateInProgress();

    // Parses the address and opens it in the browser; throws an error meant for the user when it cannot.
    static void openInBrowser(const QString &url, const std::function<bool(const QUrl &)> &openExternal);

signals:
    void closeRequested();
    void busyChanged();

private:
    void close();

    UpdateCheckState state;
    UpdateDialogPorts ports;
    bool shown = true;
    bool running = false;
};

// The download's progress dialog: a bar (indeterminate below 0), the percentage and a cancel button.
class UpdateProgressModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update dialog")
    Q_PROPERTY(double value READ value NOTIFY valueChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY valueChanged FINAL)

public:
    using QObject::QObject;
    double value() const { return progress; }
    // "Downloading update…" and, while the total is known, a blank and the whole percentage with "%".
    QString text() const;
    void setValue(double value);
    Q_INVOKABLE void cancel() { emit cancelRequested(); }
    // Closes the dialog when it is still open.
    void dismiss() { emit closeRequested(); }

signals:
    void valueChanged();
    void cancelRequested();
    void closeRequested();

private:
    double progress = -1;
};

// Shows the update dialog for the state and completes once it has closed.
Task<void> showUpdateDialog(UpdateCheckState state, bool dismissible);

} // namespace vesk::account
