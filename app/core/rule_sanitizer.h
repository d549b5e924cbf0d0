#pragma once

#include "models/record.h"
#include "runtime/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// A single bad rule, or one naming an outbound that a subscription update took away, makes the core refuse the
// whole running configuration. The user's own rule lines therefore pass these checks first; what the core would
// refuse is dropped with a reason instead.
namespace rules {

using NameSet = QSet<QString>;

// The outbounds a rule may name: the built-in ones plus every group and node name of the configuration (nodes of
// proxy providers are not known here).
NameSet collectRoutingTargets(const Json &config);

// Why the core would refuse the rule, as a short Chinese reason; none when it is accepted.
std::optional<QString> customRuleProblem(const QString &rule, const NameSet &targets, const NameSet &ruleSets,
                                         const NameSet &subRules);
// The payload check of one (upper-case) rule type.
std::optional<QString> payloadProblem(const QString &type, const QString &payload);
// A list of non-negative integers and ranges: "80", "80-90/443", "1,2,3-4".
bool rangesOk(const QString &text);
// The parenthesised groups at depth zero.
int topLevelGroups(const QString &text);

using RuleDropped = std::function<void(const QString &rule, const QString &problem)>;
// The accepted rules, unchanged and in order; each refused one goes to `dropped`.
QStringList sanitizeCustomRules(const QStringList &rules, const NameSet &targets, const RuleDropped &dropped,
                                const NameSet &ruleSets = {}, const NameSet &subRules = {});

using AppRuleDropped = std::function<void(const QString &processName, const QString &target)>;
// A non-empty text without a comma and without blanks around it.
bool usable(const QString &text);
// "PROCESS-NAME,<process>,<target>" for each usable process name, sorted by code units. A target that is unusable
// is skipped silently; one that is not a routing target goes to `dropped`.
QStringList buildAppRoutingRules(const models::TextMap &appRules, const NameSet &targets,
                                 const AppRuleDropped &dropped);

} // namespace rules
} // namespace vesk
