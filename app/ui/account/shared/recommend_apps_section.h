#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk::account {

// The letter avatar of an app without a usable logo: the first code point of the trimmed name, upper-cased, on a
// disc whose hue follows from the name, so one name always gets the same colours.
struct AppAvatar {
    // Empty for an empty name (the page shows the apps icon instead).
    QString letter;
    QColor disc;
    QColor letterColor;
};
AppAvatar appAvatar(const QString &name, bool dark);
// A stable hue in [0, 360) for a name.
int appAvatarHue(const QString &trimmedName);
// Whether a recommended app's address may be opened: "http" or "https" (any case) with a host.
bool isOpenableAppUrl(const QString &url);

// The decisions of the recommended apps section for QML.
class RecommendAppTiles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Opener = std::function<bool(const QString &url)>;
    explicit RecommendAppTiles(QObject *parent = nullptr);

    // {letter, disc, letterColor} for the item of `name`.
    Q_INVOKABLE QVariantMap avatar(const QString &name, bool dark) const;
    // Opens an http(s) address in the system browser; anything else does nothing. Never reports a failure.
    Q_INVOKABLE void open(const QString &url) const;

    // Tests install a recording opener; none restores the system's.
    static void setOpener(Opener opener);
};

} // namespace vesk::account
