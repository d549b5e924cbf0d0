/*
 * Translates between GroupType and the lower-case texts profiles use, searching one table in both
 * directions so that reading and writing agree.
 */
#include "enum/enum.h"

namespace vesk::models {

namespace {
struct ProfileType {
    GroupType type;
    QStringView text;
};
// Separate from the enum's value names: the same kind is "URLTest" there and "url-test" here.
constexpr ProfileType profileTypes[] = {
    {GroupType::Selector, u"select"},          {GroupType::URLTest, u"url-test"}, {GroupType::Fallback, u"fallback"},
    {GroupType::LoadBalance, u"load-balance"}, {GroupType::Relay, u"relay"},
};
} // namespace

QStringList groupTypeValueList()
{
    QStringList out;
    for (GroupType t : enumValues<GroupType>())
        out.push_back(valueName(t));
    return out;
}

std::optional<GroupType> parseProfileType(QStringView text)
{
    for (const auto &p : profileTypes)
        if (p.text == text)
            return p.type;
    return std::nullopt;
}

QString profileTypeText(GroupType type)
{
    for (const auto &p : profileTypes)
        if (p.type == type)
            return p.text.toString();
    // A kind without a table row gives a null string, so a new GroupType needs a row too.
    return {};
}

QStringList profileTypeTexts()
{
    QStringList out;
    for (const auto &p : profileTypes)
        out.push_back(p.text.toString());
    return out;
}

} // namespace vesk::models
