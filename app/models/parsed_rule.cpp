/*
 * Splits a comma-separated rule line into action, content, target and options, and joins such
 * parts back into a line. The first item that is not an option is the action, the last is the
 * target, and what lies between is the content. Parsing and printing share the option constants,
 * so both agree on the spelling; printing puts the options at the end wherever they stood.
 */
#include "models/parsed_rule.h"

namespace vesk::models {

namespace {
const QString srcOption = QStringLiteral("src");
const QString noResolveOption = QStringLiteral("no-resolve");

std::optional<RuleAction> actionForKeyword(const QString &keyword)
{
    // The match is exact, including case and spaces; the caller decides what an unknown keyword
    // becomes.
    for (RuleAction a : enumValues<RuleAction>())
        if (ruleKeyword(a) == keyword)
            return a;
    return std::nullopt;
}
} // namespace

ParsedRule ParsedRule::parseString(const QString &line)
{
    const QStringList items = line.split(QLatin1Char(','));
    ParsedRule r;
    r.noResolve = items.contains(noResolveOption);
    r.src = items.contains(srcOption);
    // Only the options themselves are set aside: a content that merely contains the letters stays.
    QStringList main;
    for (const QString &item : items)
        if (item != srcOption && item != noResolveOption)
            main.push_back(item);
    // Splitting an empty line still yields one empty item, so this is reached only by a line made
    // of options alone, such as "src,no-resolve". The flags are cleared so that the result equals
    // a default ParsedRule.
    if (main.isEmpty()) {
        r.noResolve = false;
        r.src = false;
        return r;
    }
    r.ruleAction = actionForKeyword(main.front()).value_or(RuleAction::DOMAIN);
    const QString last = main.back();
    if (r.ruleAction == RuleAction::SUB_RULE)
        r.subRule = last;
    else
        r.ruleTarget = last;
    // Joining the middle items again restores commas that belong to the content:
    // "X,((A,b),(C,d)),DIRECT" splits into six items, and items two to five become
    // "((A,b),(C,d))". With two items or fewer the middle is empty.
    const QString middle = main.size() > 2 ? main.mid(1, main.size() - 2).join(QLatin1Char(',')) : QString();
    if (r.ruleAction == RuleAction::RULE_SET)
        r.ruleProvider = middle;
    else
        r.content = middle;
    return r;
}

QString ParsedRule::value() const
{
    QStringList items{ruleKeyword(ruleAction),
                      (ruleAction == RuleAction::RULE_SET ? ruleProvider : content).value_or(QString()),
                      (ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget).value_or(QString())};
    // The flags are printed only for actions that take options, so they can be set in the record
    // and yet be absent from the line.
    if (hasParams(ruleAction)) {
        if (src)
            items.push_back(srcOption);
        if (noResolve)
            items.push_back(noResolveOption);
    }
    return items.join(QLatin1Char(','));
}

QString ParsedRule::toString() const
{
    return TextForm("ParsedRule")("ruleAction", ruleAction)("content", content)("ruleTarget", ruleTarget)(
        "ruleProvider", ruleProvider)("subRule", subRule)("noResolve", noResolve)("src", src);
}

} // namespace vesk::models
