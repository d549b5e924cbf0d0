/*
 * Builds the state's text form and derives its layout class from the content width alone. Two
 * helpers prepare the parts of the text that need a form of their own: the nested delay map and
 * the bounded histories.
 */
#include "models/app_state.h"

#include "common/utils.h"

namespace vesk::models {

ViewMode AppState::viewMode() const
{
    return utils::getViewMode(viewSize.width);
}

namespace {
QString delayMapText(const DelayMap &map)
{
    // QHash keeps no fixed key order, so equal maps may print their test URLs in different orders;
    // do not compare states by this text.
    QStringList outer;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QStringList inner;
        for (auto n = it->begin(); n != it->end(); ++n)
            inner << n.key() + QStringLiteral(": ") + textOf(n.value());
        outer << it.key() + QStringLiteral(": {") + inner.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return QLatin1Char('{') + outer.join(QStringLiteral(", ")) + QLatin1Char('}');
}

template <typename T> QString historyText(const FixedList<T> &list)
{
    // Only the fill is shown, as in FixedList(12/500), so the text does not carry up to 500
    // entries per history.
    return QStringLiteral("FixedList(%1/%2)").arg(list.size()).arg(list.maxLength());
}
} // namespace

QString AppState::toString() const
{
    return TextForm("AppState")("isInit", isInit)("backBlock", backBlock)("pageLabel", pageLabel)("packages", packages)(
        "sortNum", sortNum)("viewSize",
                            QStringLiteral("Size(%1, %2)").arg(textOf(viewSize.width), textOf(viewSize.height)))(
        "delayMap", delayMapText(delayMap))("groups", groups)("checkIpNum", checkIpNum)("brightness", brightness)(
        "runTime", runTime)("providers", providers)("localIp", localIp)("requests", historyText(requests))(
        "version", version)("logs", historyText(logs))("traffics", historyText(traffics))("totalTraffic", totalTraffic)(
        "proxiesQuery", proxiesQuery)("realTunEnable", realTunEnable);
}

} // namespace vesk::models
