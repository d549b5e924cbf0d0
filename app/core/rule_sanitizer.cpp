/*
 * Judges rule lines by their text and gives a short reason for each refusal. sanitizeCustomRules
 * hands every line to customRuleProblem, which passes logical types on to logicalRuleProblem and
 * splits the others at commas; both then rely on payloadProblem for the payload and targetProblem
 * for the outbound. Known names come in as sets, and collectRoutingTargets builds the one for
 * targets. buildAppRoutingRules takes the other direction and composes lines from a process map,
 * checked against such a set.
 */
#include "core/rule_sanitizer.h"

#include "state/node_line.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk::rules {
namespace {

const QString kMissingTarget = QStringLiteral("缺少目标");

bool isLogicalType(const QString &type)
{
    return type == u"AND" || type == u"OR" || type == u"NOT" || type == u"SUB-RULE";
}

QString quotedTerm(const QString &text)
{
    return u'"' + text + u'"';
}

QString missingRuleSet(const QString &name)
{
    return QStringLiteral("规则集 ") + quotedTerm(name) + QStringLiteral(" 不存在");
}

bool isDecimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The index of the ")" that closes the "(" at the start of `body`, or -1.
qsizetype closingParenthesis(const QString &body)
{
    // For "((A,b),(C,d)),X" the answer is 12: the ")" at 5 only brings the depth back to 1. Text
    // that ends before the depth returns to zero gives -1.
    int depth = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == u'(') {
            ++depth;
        } else if (body[i] == u')') {
            --depth;
            if (depth == 0) {
                return i;
            }
        }
    }
    return -1;
}

std::optional<QString> targetProblem(const QString &target, const NameSet &targets)
{
    if (targets.contains(target)) {
        return std::nullopt;
    }
    return QStringLiteral("目标 ") + quotedTerm(target) + QStringLiteral(" 在当前配置里不存在");
}

std::optional<QString> logicalRuleProblem(const QString &type, const QString &rule, qsizetype comma,
                                          const NameSet &targets, const NameSet &ruleSets, const NameSet &subRules)
{
    qsizetype start = comma + 1;
    while (start < rule.size() && rule[start].isSpace()) {
        ++start;
    }
    const QString body = rule.mid(start);
    if (!body.startsWith(u'(')) {
        if (type == u"SUB-RULE") {
            return std::nullopt;
        }
        return QStringLiteral("逻辑规则内容必须用括号包起来");
    }
    const qsizetype close = closingParenthesis(body);
    if (close < 0) {
        return QStringLiteral("括号不配平");
    }
    const QString inner = body.mid(1, close - 1);
    // The outer pair is already removed here. "NOT,((DOMAIN,a.com)),DIRECT" leaves
    // "(DOMAIN,a.com)", which is one group, while "((A,b),(C,d))" leaves two and is refused.
    if (type == u"NOT" && topLevelGroups(inner) != 1) {
        return QStringLiteral("NOT 里只能有一条子规则");
    }
    // Matches only innermost groups, since the payload may hold no parenthesis. In
    // "(OR,((NETWORK,udp),(DST-PORT,443)))" the two leaves are checked and the OR around them is
    // passed over.
    static const QRegularExpression subRule(QStringLiteral("\\(([A-Za-z0-9-]+),([^()]*)\\)"));
    for (const auto &match : subRule.globalMatch(inner)) {
        const QString subType = match.captured(1).toUpper();
        const QString payload = match.captured(2).section(u',', 0, 0);
        if (subType == u"RULE-SET" && !ruleSets.contains(payload.trimmed())) {
            return missingRuleSet(payload.trimmed());
        }
        if (auto problem = payloadProblem(subType, payload)) {
            return problem;
        }
    }
    const QString rest = body.mid(close + 1).trimmed();
    if (!rest.startsWith(u',')) {
        return kMissingTarget;
    }
    const QString after = rest.mid(1);
    // The target must be the last field of a logical rule. With "DIRECT,no-resolve" after the
    // closing parenthesis, the reason quotes "no-resolve".
    if (after.contains(u',')) {
        const QStringList further = after.split(u',').mid(1);
        return QStringLiteral("逻辑规则的目标后面不能再有内容(") + quotedTerm(further.join(u',')) + u')';
    }
    const QString target = after.trimmed();
    if (target.isEmpty()) {
        return kMissingTarget;
    }
    // The last field of a SUB-RULE names a set of sub-rules and not an outbound, so it is looked
    // up in subRules.
    if (type == u"SUB-RULE") {
        if (subRules.contains(target)) {
            return std::nullopt;
        }
        return QStringLiteral("子规则 ") + quotedTerm(target) + QStringLiteral(" 不存在");
    }
    return targetProblem(target, targets);
}

// Writes to `problem` only when it returns false. An address without a slash is accepted as it
// stands.
bool ipCidrOk(const QString &payload, QString *problem)
{
    const qsizetype slash = payload.indexOf(u'/');
    const QString address = slash < 0 ? payload : payload.left(slash);
    if (!isIpLiteral(address)) {
        *problem = QStringLiteral("IP 段格式不对");
        return false;
    }
    if (slash < 0) {
        return true;
    }
    const QString prefix = payload.mid(slash + 1);
    const int limit = address.contains(u':') ? 128 : 32;
    // The digit and length tests must come before toInt, which returns 0 for a number that does
    // not fit and would so pass the limit. "/33" fails for an IPv4 address, while "/64" passes for
    // one with a colon.
    if (!isDecimal(prefix) || prefix.size() > 3 || prefix.toInt() > limit) {
        *problem = QStringLiteral("IP 段前缀长度不对");
        return false;
    }
    return true;
}

} // namespace

NameSet collectRoutingTargets(const Json &config)
{
    // The built-in names are there even when the configuration is not an object or has no lists.
    NameSet targets = {QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("REJECT-DROP"),
                       QStringLiteral("PASS"),   QStringLiteral("GLOBAL"), QStringLiteral("COMPATIBLE")};
    if (!config.is_object()) {
        return targets;
    }
    // Groups and nodes go into one set, so a name that occurs in both is held once and a rule may
    // name either.
    for (const char *key : {"proxy-groups", "proxies"}) {
        const auto list = config.find(key);
        if (list == config.end() || !list->is_array()) {
            continue;
        }
        for (const auto &item : *list) {
            if (!item.is_object()) {
                continue;
            }
            const auto name = item.find("name");
            if (name != item.end() && name->is_string() && !name->get_ref<const std::string &>().empty()) {
                targets.insert(QString::fromStdString(name->get_ref<const std::string &>()));
            }
        }
    }
    return targets;
}

std::optional<QString> customRuleProblem(const QString &input, const NameSet &targets, const NameSet &ruleSets,
                                         const NameSet &subRules)
{
    const QString rule = input.trimmed();
    if (rule.isEmpty()) {
        return QStringLiteral("空规则");
    }
    const qsizetype comma = rule.indexOf(u',');
    // Covers both a line without a comma (-1) and one that starts with a comma (0) and so has no
    // type.
    if (comma <= 0) {
        return kMissingTarget;
    }
    // Upper-casing serves the comparisons alone, so "domain" is treated as DOMAIN; an accepted
    // line keeps its own spelling.
    const QString type = rule.left(comma).trimmed().toUpper();
    if (isLogicalType(type)) {
        return logicalRuleProblem(type, rule, comma, targets, ruleSets, subRules);
    }
    const QStringList pieces = rule.split(u',');
    const bool isMatch = type == u"MATCH";
    // "MATCH,DIRECT" has no payload, so its target is piece 1; in "DOMAIN,a.com,DIRECT" it is
    // piece 2. Later pieces, such as "no-resolve", are not examined.
    const qsizetype targetIndex = isMatch ? 1 : 2;
    if (pieces.size() <= targetIndex) {
        return kMissingTarget;
    }
    const QString target = pieces[targetIndex].trimmed();
    if (target.isEmpty()) {
        return kMissingTarget;
    }
    // Checked here because payloadProblem is not given the rule-set names.
    if (type == u"RULE-SET" && !ruleSets.contains(pieces[1].trimmed())) {
        return missingRuleSet(pieces[1].trimmed());
    }
    if (!isMatch) {
        if (auto problem = payloadProblem(type, pieces[1])) {
            return problem;
        }
    }
    return targetProblem(target, targets);
}

std::optional<QString> payloadProblem(const QString &type, const QString &rawPayload)
{
    const QString payload = rawPayload.trimmed();
    if (type == u"IP-CIDR" || type == u"IP-CIDR6" || type == u"SRC-IP-CIDR") {
        QString problem;
        if (!ipCidrOk(payload, &problem)) {
            return problem;
        }
        return std::nullopt;
    }
    if (type == u"DST-PORT" || type == u"SRC-PORT" || type == u"IN-PORT") {
        return rangesOk(payload) ? std::nullopt : std::optional(QStringLiteral("端口格式不对"));
    }
    if (type == u"DSCP") {
        return rangesOk(payload) ? std::nullopt : std::optional(QStringLiteral("DSCP 格式不对"));
    }
    if (type == u"NETWORK") {
        const QString network = payload.toLower();
        return network == u"tcp" || network == u"udp" ? std::nullopt
                                                      : std::optional(QStringLiteral("NETWORK 只能是 tcp / udp"));
    }
    if (type == u"UID") {
        return QStringLiteral("本平台不支持 UID 规则");
    }
    if (type == u"DOMAIN-REGEX" || type == u"PROCESS-NAME-REGEX" || type == u"PROCESS-PATH-REGEX") {
        // Validity is judged by Qt's regular expression syntax, and the pattern is only compiled,
        // not matched against anything.
        return QRegularExpression(payload).isValid() ? std::nullopt : std::optional(QStringLiteral("正则写法不对"));
    }
    // A type without a check above is accepted whatever its payload is.
    return std::nullopt;
}

bool rangesOk(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    static const QRegularExpression separators(QStringLiteral("[/,]"));
    // Empty parts are kept by the split, so "80//90" and a trailing comma as in "80," are refused
    // below.
    for (const QString &part : text.split(separators)) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty()) {
            return false;
        }
        // "80" gives one bound and "80-90" two; "1-2-3" gives three and is refused. "80-" and "-5"
        // each leave an empty bound, which isDecimal rejects.
        const QStringList bounds = trimmed.split(u'-');
        if (bounds.size() > 2) {
            return false;
        }
        for (const QString &bound : bounds) {
            if (!isDecimal(bound.trimmed())) {
                return false;
            }
        }
    }
    return true;
}

int topLevelGroups(const QString &text)
{
    // Expects balanced text, such as the inside of a matched pair. In "(A,(B,c)),(D,e)" the group
    // around B opens at depth 1 and is not counted, so the result is 2.
    int depth = 0;
    int groups = 0;
    for (const QChar c : text) {
        if (c == u'(') {
            if (depth == 0) {
                ++groups;
            }
            ++depth;
        } else if (c == u')') {
            --depth;
        }
    }
    return groups;
}

QStringList sanitizeCustomRules(const QStringList &rules, const NameSet &targets, const RuleDropped &dropped,
                                const NameSet &ruleSets, const NameSet &subRules)
{
    QStringList accepted;
    for (const QString &rule : rules) {
        // `dropped` must hold a callable, since an empty std::function throws as soon as a rule is
        // refused.
        if (auto problem = customRuleProblem(rule, targets, ruleSets, subRules)) {
            dropped(rule, *problem);
        } else {
            accepted.push_back(rule);
        }
    }
    return accepted;
}

// A comma inside a name would shift the fields of the built line: the process "a,b.exe" would turn
// "b.exe" into the target.
bool usable(const QString &text)
{
    return !text.isEmpty() && !text.contains(u',') && text == text.trimmed();
}

QStringList buildAppRoutingRules(const models::TextMap &appRules, const NameSet &targets, const AppRuleDropped &dropped)
{
    QStringList processes;
    for (const auto &[process, target] : appRules) {
        if (usable(process)) {
            processes.push_back(process);
        }
    }
    // Sorting makes the order of the built rules independent of the order in which the map yields
    // its entries.
    std::sort(processes.begin(), processes.end());
    QStringList built;
    for (const QString &process : processes) {
        // Only the names were gathered for sorting, so the target is fetched again by its process
        // name.
        const QString target = appRules.value(process);
        if (!usable(target)) {
            continue;
        }
        if (!targets.contains(target)) {
            dropped(process, target);
            continue;
        }
        built.push_back(QStringLiteral("PROCESS-NAME,") + process + u',' + target);
    }
    return built;
}

} // namespace vesk::rules
