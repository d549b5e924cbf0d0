/*
 * Feeds the root window while the bootstrap is still running: until setReady is called there is no
 * router and the flags keep their initial values, then a single readyChanged makes bindings read
 * them again.
 */
#include "shell/shell_model.h"

#include "desktop/message_manager.h"
#include "enum/enum.h"
#include "ui/views/page_registry.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace vesk {

ShellModel::ShellModel(MessageManager *messages, QObject *parent) : QObject(parent), messages(messages) {}

void ShellModel::setReady(AppRouter *value, bool isPre)
{
    // All three fields are set before the signal, because directly connected handlers read them
    // back through the getters during the emit.
    router = value;
    pre = isPre;
    ready = true;
    emit readyChanged();
}

QObject *ShellModel::routerObject() const
{
    return router.data();
}

QObject *ShellModel::messagesObject() const
{
    return messages.data();
}

void ShellModel::requestClose()
{
    // With no handler set, a close request ends the event loop with code 0.
    if (onClose) {
        onClose();
    } else {
        QCoreApplication::exit(0);
    }
}

QVariantList ShellModel::navigationItems() const
{
    QVariantList items;
    for (const models::NavigationItem &item : Navigation::getItems()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("icon"), item.icon);
        entry.insert(QStringLiteral("label"), models::toJsonName(item.label));
        entry.insert(QStringLiteral("view"), item.view);
        items.append(entry);
    }
    return items;
}

} // namespace vesk
