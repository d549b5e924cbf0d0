/*
 * Connects the start-up to what the user and the logs get to see: it asks for the disclaimer,
 * passes on QML warnings and the back block, and announces failed saves. Apart from the dialog and
 * the text lookup, these functions register callbacks that run long after the call returns, so
 * what they capture has to stay usable until then.
 */
#include "shell/startup_ports.h"

#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/messages/message_lookup.h"
#include "platform/atomic_file.h"
#include "shell/boot_diagnostics.h"
#include "shell/controller.h"
#include "ui/widgets/pop_scope.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlEngine>
#include <QTextStream>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace vesk {

Task<std::optional<bool>> showDisclaimerDialog()
{
    DialogService &service = DialogService::instance();
    if (!service.hasNavigator()) {
        co_return std::nullopt;
    }
    const auto l = AppLocalizations::current();
    MessageDialogModel::Texts texts = localizedDialogTexts();
    texts.cancel = l->exit();
    // The dialog receives a bare pointer to this model; the coroutine owns it and keeps it alive
    // across the co_await.
    auto model = std::make_unique<MessageDialogModel>(l->disclaimerDesc(), l->disclaimer(), l->agree(), true, texts);
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    // A named task, not a temporary inside co_await: g++ 12 mishandles its lifetime.
    auto showing = service.showCommonDialog(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/common/MessageDialog.qml")),
                                            properties, false);
    const std::optional<QVariant> closed = co_await showing;
    model->dismiss();
    // A value handed over on closing decides the answer; if it is missing, invalid or null, the
    // result held by the model does.
    if (closed && closed->isValid() && !closed->isNull()) {
        co_return closed->toBool();
    }
    co_return model->result();
}

void installUiErrorReporting(QQmlEngine &engine, UiErrorReporter reporter)
{
    // The engine is sender and context at once, so the connection ends with it.
    QObject::connect(
        &engine, &QQmlEngine::warnings, &engine, [reporter = std::move(reporter)](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings) {
                const QString text = warning.toString();
                QTextStream(stderr) << text << "\n";
                try {
                    BootDiagnostics::error(QStringLiteral("qt-error"), text);
                } catch (...) {
                    // The diagnostics file is a courtesy; the report below still goes out.
                }
                if (reporter) {
                    reporter(UiErrorDetails{
                        std::make_exception_ptr(std::runtime_error(text.toStdString())),
                        warning.url().toString() + QLatin1Char(':') + QString::number(warning.line()), false});
                }
            }
        });
}

void connectBackBlock(std::function<AppController *()> controller)
{
    BackBlockGate::instance().setSink([controller = std::move(controller)](bool blocked) {
        // The controller is looked up at each change; one that arrives while there is none is
        // dropped.
        AppController *app = controller ? controller() : nullptr;
        if (!app) {
            return;
        }
        if (blocked) {
            app->backBlock();
        } else {
            app->unBackBlock();
        }
    });
}

QString saveFailureText()
{
    return l10n::localizedMessage(QStringLiteral("Failed to save the config"),
                                  QStringLiteral("vuzuziConfigSaveFailed"));
}

void installSaveFailureNotice(SaveFailureShow show)
{
    // An empty callback uninstalls the notice by clearing the sink.
    if (!show) {
        platform::setSaveFailureSink({});
        return;
    }
    platform::setSaveFailureSink([show = std::move(show)](const QString &, const QString &) {
        // Writes also happen on worker threads; what is shown is the event loop's. After the application object
        // is gone there is no one to tell.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // The event carries its own copy of show, so it does not depend on the sink still
            // being installed. The text is looked up when the event runs, not when the write
            // failed.
            QMetaObject::invokeMethod(
                app, [show] { show(saveFailureText()); }, Qt::QueuedConnection);
        }
    });
}

} // namespace vesk
