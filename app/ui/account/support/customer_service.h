#pragma once

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace vesk::account {

// The support chat for any page: `CustomerService.open()` in QML, `CustomerService::instance().open()` in C++.
class CustomerService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static CustomerService &instance();
    static CustomerService *create(QQmlEngine *, QJSEngine *);

    // Whether a chat channel can be picked now: a support button is shown only then.
    Q_INVOKABLE bool available() const;
    // Opens the chosen channel; with none, only a log line.
    Q_INVOKABLE void open();

private:
    CustomerService() = default;
};

} // namespace vesk::account
