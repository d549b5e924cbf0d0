/*
 * Produces edited versions of a list that belongs to someone else. The free functions return
 * changed copies; the model applies them to its current entries and emits the result, while its
 * own copy stays as it is until setItems() is called. Adding and editing run as a coroutine that
 * waits for a dialog and then works on the entries of that moment.
 */
#include "ui/widgets/input.h"

#include "common/app_localizations.h"
#include "runtime/launch.h"
#include "ui/widgets/dialog.h"

#include <QPointer>

#include <memory>

namespace vesk {
namespace list_input {

QStringList reordered(const QStringList &items, int from, int to)
{
    if (from < 0 || from >= items.size() || to < 0 || to > items.size()) {
        return items;
    }
    QStringList copy = items;
    const QString moved = copy.takeAt(from);
    // Taking the entry out shifts later positions down by one. Moving 0 to 3 in a, b, c, d inserts
    // at 2 and gives b, c, a, d; moving 3 to 1 needs no correction and gives a, d, b, c.
    copy.insert(from < to ? to - 1 : to, moved);
    return copy;
}

std::optional<QStringList> replaced(const QStringList &items, const QString &entry, const QString &replacement)
{
    const qsizetype at = items.indexOf(entry);
    if (at < 0) {
        return std::nullopt;
    }
    QStringList copy = items;
    copy[at] = replacement;
    return copy;
}

QStringList removed(const QStringList &items, const QString &entry)
{
    QStringList copy = items;
    copy.removeOne(entry);
    return copy;
}

std::optional<QString> uniquenessError(const QStringList &items, const std::optional<QString> &editing,
                                       const QString &text)
{
    if (!items.contains(text) || (editing && *editing == text)) {
        return std::nullopt;
    }
    const AppLocalizations texts;
    return texts.existsTip(texts.value());
}

} // namespace list_input

ListInputModel::ListInputModel(QObject *parent) : QObject(parent), openDialog(showAddDialog) {}

void ListInputModel::setItems(const QStringList &value)
{
    if (value == entries) {
        return;
    }
    entries = value;
    emit itemsChanged();
}

void ListInputModel::reorder(int from, int to)
{
    emit changed(list_input::reordered(entries, from, to));
}

void ListInputModel::remove(const QString &entry)
{
    emit changed(list_input::removed(entries, entry));
}

Task<void> ListInputModel::addOrEdit(std::optional<QString> entry)
{
    const QStringList snapshot = entries;
    const AppLocalizations texts;
    // The check holds its own copies, so it does not depend on the model staying alive. It
    // compares with the list as it was when the dialog opened.
    auto check =
        std::make_shared<const models::Field::Validator>([snapshot, entry](const std::optional<QString> &text) {
            return list_input::uniquenessError(snapshot, entry, text.value_or(QString()));
        });
    QPointer<ListInputModel> self(this);
    auto dialog = openDialog(dialogTitle, models::Field{texts.value(), entry.value_or(QString()), check});
    const std::optional<QString> result = co_await dialog;
    // The model can be destroyed while the dialog is open, and a dismissed dialog changes nothing.
    if (!self || !result) {
        co_return;
    }
    if (!entry) {
        QStringList next = self->entries;
        next.append(*result);
        emit self->changed(next);
        co_return;
    }
    // The list may have changed while the dialog was open: an entry that is gone leaves it intact.
    if (auto next = list_input::replaced(self->entries, *entry, *result)) {
        emit self->changed(*next);
    }
}

void ListInputModel::startAddOrEdit(std::optional<QString> entry)
{
    launch(QStringLiteral("ListInputPage"), addOrEdit(std::move(entry)));
}

} // namespace vesk
