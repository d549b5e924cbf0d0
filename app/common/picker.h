#pragma once

#include "runtime/task.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Saves bytes where the user chooses through the system's save-file dialog.
class Picker {
public:
    // Asks for a path: suggested file name and starting folder in, the chosen path or none out.
    using Chooser = std::function<Task<std::optional<QString>>(const QString &suggestedName, const QString &folder)>;

    static Picker &instance();
    // The dialog on the root window unless another chooser is installed (tests).
    void setChooser(Chooser chooser);

    // The path written, or none when the user cancelled. Missing folders are created; the file is replaced
    // atomically. Throws std::runtime_error when it cannot be written.
    Task<std::optional<QString>> saveFile(const QString &suggestedName, const QByteArray &bytes);

    // Writes bytes to path, creating its folders; throws on failure.
    static void writeFile(const QString &path, const QByteArray &bytes);

private:
    Chooser chooser;
};

} // namespace vesk
