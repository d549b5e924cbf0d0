#pragma once

#include "runtime/task.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// How code below the shell tells the user something: a short notice, a message with an answer, or one of the
// shell's dialogs. The dialog service shows them, with the root window and notifier sink the shell gives it at
// start-up (before that it shows nothing and answers none); `install` puts another implementation in front of it,
// which is how tests answer dialogs.
namespace vesk {

class DialogInterface;

namespace notices {

void install(std::shared_ptr<DialogInterface> dialogs);

Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title = std::nullopt,
                                      std::optional<QString> confirmText = std::nullopt, bool cancelable = true);
void showNotifier(const QString &text);
Task<std::optional<QVariant>> showCommonDialog(QUrl dialog, QVariantMap properties = {}, bool dismissible = true);

} // namespace notices
} // namespace vesk
