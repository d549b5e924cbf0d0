#pragma once

#include "models/record.h"

namespace vesk::models {

// A rule line split into its parts, for the add-rule form. Parsing is tolerant and never fails.
struct ParsedRule {
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content;
    std::optional<QString> ruleTarget;
    std::optional<QString> ruleProvider;
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;

    static ParsedRule parseString(const QString &line);
    // The rule line; a missing text prints as an empty item.
    QString value() const;
    QString toString() const;
    bool operator==(const ParsedRule &) const = default;
};

} // namespace vesk::models
