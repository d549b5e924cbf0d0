#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace vesk::screens {

// What a page under the screenshot harness can read as `screenContext` (not `screen`, which a window's own property
// would shadow): the theme and locale of this picture and the stand-in core the pictures are fed from.
class ScreenContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark CONSTANT FINAL)
    Q_PROPERTY(QString localeName READ localeName CONSTANT FINAL)
    Q_PROPERTY(QString controller READ controller CONSTANT FINAL)
    Q_PROPERTY(QString secret READ secret CONSTANT FINAL)
    // The core's GET /proxies answer, as JSON values.
    Q_PROPERTY(QVariant proxies READ proxies CONSTANT FINAL)

public:
    ScreenContext(bool dark, QString localeName, QString controller, QString secret, QVariant proxies,
                  QObject *parent = nullptr)
        : QObject(parent), isDark(dark), locale(std::move(localeName)), address(std::move(controller)),
          secretText(std::move(secret)), proxyData(std::move(proxies))
    {
    }

    bool dark() const { return isDark; }
    QString localeName() const { return locale; }
    QString controller() const { return address; }
    QString secret() const { return secretText; }
    QVariant proxies() const { return proxyData; }

private:
    bool isDark;
    QString locale;
    QString address;
    QString secretText;
    QVariant proxyData;
};

} // namespace vesk::screens
