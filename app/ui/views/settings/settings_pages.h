#pragma once

// Where the settings pages get their view models when the caller gives none: made for the page, over the
// application's state, or none while there is no state yet (the page then draws nothing).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class SettingsPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SettingsPages(QObject *parent = nullptr) : QObject(parent) {}

    // Each owned by `page`; null without the application's state.
    Q_INVOKABLE QObject *tools(QObject *page) const;
    Q_INVOKABLE QObject *network(QObject *page) const;
    Q_INVOKABLE QObject *overrideEditor(const QString &profileId, QObject *page) const;

    static bool stateReady();
};

} // namespace vesk
