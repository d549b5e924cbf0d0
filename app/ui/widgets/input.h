#pragma once

#include "models/common.h"
#include "runtime/task.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The list operations of the list input page. Each returns a new list; the given one is never changed.
namespace list_input {

// The entry dropped at `to`, which counts positions before the entry left `from`. Indices out of range
// give the list unchanged.
QStringList reordered(const QStringList &items, int from, int to);
// The first entry equal to `entry` replaced by `replacement`; none when no entry equals it any more
// (the owner changed the list while the dialog was open).
std::optional<QStringList> replaced(const QStringList &items, const QString &entry, const QString &replacement);
// The first entry equal to `entry` removed, when there is one.
QStringList removed(const QStringList &items, const QString &entry);
// The uniqueness check of a typed text: it passes when no entry equals it or when it is the entry being
// edited; otherwise "Current Value already exists".
std::optional<QString> uniquenessError(const QStringList &items, const std::optional<QString> &editing,
                                       const QString &text);

} // namespace list_input

// Edits an ordered list of texts that it does not own: each change is reported whole through `changed`,
// and the owner sets `items` again.
class ListInputModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER dialogTitle NOTIFY titleChanged)
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)

public:
    explicit ListInputModel(QObject *parent = nullptr);

    QStringList items() const { return entries; }
    void setItems(const QStringList &value);

    Q_INVOKABLE void reorder(int from, int to);
    Q_INVOKABLE void remove(const QString &entry);
    // Opens the add dialog (no entry) or the edit dialog of an entry.
    Q_INVOKABLE void add() { startAddOrEdit(std::nullopt); }
    Q_INVOKABLE void edit(const QString &entry) { startAddOrEdit(entry); }
    Task<void> addOrEdit(std::optional<QString> entry);

    // The dialog; replaced by tests. Completes with the text, or none when dismissed.
    using AddDialogOpener = std::function<Task<std::optional<QString>>(QString title, models::Field field)>;
    void setDialogOpener(AddDialogOpener opener) { openDialog = std::move(opener); }

signals:
    void titleChanged();
    void itemsChanged();
    void changed(const QStringList &items);

private:
    void startAddOrEdit(std::optional<QString> entry);

    QString dialogTitle;
    QStringList entries;
    AddDialogOpener openDialog;
};

} // namespace vesk
