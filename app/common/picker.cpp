/*
 * Asks for a destination, then writes the bytes there: saveFile awaits the installed chooser, or
 * the QML save dialog when none is set, and hands the chosen path to writeFile. A cancelled choice
 * ends as an empty result, while a failed write reaches the awaiting caller as an exception.
 */
#include "common/picker.h"

#include "common/app_path.h"
#include "common/dialog_service.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace vesk {
namespace {

Task<std::optional<QString>> chooseOnRootWindow(const QString &suggestedName, const QString &folder)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("suggestedName"), suggestedName);
    properties.insert(QStringLiteral("startFolder"), QUrl::fromLocalFile(folder));
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/common/SaveFileDialog.qml")), properties);
    const std::optional<QVariant> chosen = co_await showing;
    // No value and an invalid QVariant both count as no choice.
    if (!chosen || !chosen->isValid()) {
        co_return std::nullopt;
    }
    const QUrl url = chosen->toUrl();
    // A remote URL has no local path to write to, so it ends like a cancellation.
    if (!url.isLocalFile()) {
        co_return std::nullopt;
    }
    co_return url.toLocalFile();
}

} // namespace

Picker &Picker::instance()
{
    static Picker picker;
    return picker;
}

void Picker::setChooser(Chooser value)
{
    chooser = std::move(value);
}

void Picker::writeFile(const QString &path, const QByteArray &bytes)
{
    // A file the user asked for, in a place they chose: the caller tells them when it fails.
    if (auto written = platform::writeFileAtomically(path, bytes, {.ownerOnly = false, .userData = false}); !written) {
        throw std::runtime_error(("cannot write " + path + ": " + written.error().message).toStdString());
    }
}

Task<std::optional<QString>> Picker::saveFile(const QString &suggestedName, const QByteArray &bytes)
{
    const QString folder = AppPath::instance().downloadDirPath();
    // A copy held across the wait: a setChooser call while the dialog is open must not destroy the
    // function object whose coroutine is still running.
    const Chooser choose = chooser ? chooser : Chooser(&chooseOnRootWindow);
    const std::optional<QString> path = co_await choose(suggestedName, folder);
    if (!path || path->isEmpty()) {
        co_return std::nullopt;
    }
    writeFile(*path, bytes);
    co_return path;
}

} // namespace vesk
