#include "ui/account/shared/recommend_apps_section.h"

#include "common/utils.h"

#include <QUrl>

#include <cstdlib>

namespace vesk::account {

namespace {

RecommendAppTiles::Opener &installedOpener()
{
    static RecommendAppTiles::Opener opener;
    return opener;
}

} // namespace

int appAvatarHue(const QString &trimmedName)
{
    // FNV-1a over the UTF-16 units: the same on every run and every machine, unlike qHash's seeded one.
    quint32 hash = 2166136261u;
    for (const QChar c : trimmedName) {
        hash = (hash ^ c.unicode()) * 16777619u;
    }
    return int(std::abs(qint64(qint32(hash))) % 360);
}

AppAvatar appAvatar(const QString &name, bool dark)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // The whole first code point, so a surrogate-pair emoji stays whole.
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    const int hue = appAvatarHue(trimmed);
    return {trimmed.left(length).toUpper(), QColor::fromHslF(hue / 360.0f, 0.45f, dark ? 0.30f : 0.86f),
            QColor::fromHslF(hue / 360.0f, 0.65f, dark ? 0.85f : 0.28f)};
}

bool isOpenableAppUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

RecommendAppTiles::RecommendAppTiles(QObject *parent) : QObject(parent) {}

QVariantMap RecommendAppTiles::avatar(const QString &name, bool dark) const
{
    const AppAvatar a = appAvatar(name, dark);
    return {{QStringLiteral("letter"), a.letter},
            {QStringLiteral("disc"), a.disc},
            {QStringLiteral("letterColor"), a.letterColor}};
}

void RecommendAppTiles::open(const QString &url) const
{
    if (!isOpenableAppUrl(url)) {
        return;
    }
    // A launch that fails is ignored: the item simply does nothing.
    if (installedOpener()) {
        installedOpener()(url.trimmed());
    } else {
        launchExternalSafely(url.trimmed());
    }
}

void RecommendAppTiles::setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace vesk::account
