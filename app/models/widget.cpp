/*
 * Creates in-app messages and writes the shell's state records as text, showing shared actions by
 * address because a function has no readable value.
 */
#include "models/widget.h"

#include <QUuid>

namespace vesk::models {

QString actionText(const void *action)
{
    return action ? QStringLiteral("Closure(0x%1)").arg(quintptr(action), 0, 16) : QStringLiteral("null");
}

CommonMessage CommonMessage::create(const QString &text)
{
    // The fresh id keeps two messages with the same text unequal.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), text, std::chrono::milliseconds(3000), {}};
}

QString CommonMessage::toString() const
{
    // The duration is widened to microseconds, the unit textOf accepts: 3000 ms prints as
    // 3000000us.
    return TextForm("CommonMessage")("id", id)("text", text)("duration", std::chrono::microseconds(duration))(
        "onTap", actionText(onTap.get()));
}

QString AppBarSearchState::toString() const
{
    return TextForm("AppBarSearchState")("onSearch", actionText(onSearch.get()))("isSearch", isSearch);
}

QString AppBarEditState::toString() const
{
    return TextForm("AppBarEditState")("editCount", editCount)("isEdit", isEdit)("onExit", actionText(onExit.get()));
}

QString AppBarState::toString() const
{
    QStringList items;
    // A variant with no string conversion adds an empty entry, so the commas still show the count.
    for (const QVariant &a : actions)
        items << a.toString();
    return TextForm("AppBarState")("actions", QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'))(
        "leading", QStringLiteral("null"))("searchState", searchState)("editState", editState);
}

} // namespace vesk::models
