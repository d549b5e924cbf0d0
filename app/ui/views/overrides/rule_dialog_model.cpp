/*
 * Holds the state of the dialog that builds or edits one routing rule. load() or a constructor
 * hands a snippet and an optional rule to reset(), which fills the choice lists and the fields;
 * the setters then change single fields and clear their messages. submit() validates the fields
 * that the current kind shows and composes the rule line, and submitForResult() wraps it for the
 * dialog's answer. The kind decides through ruleShowsContent() and ruleShowsTarget() which fields
 * count.
 */
#include "ui/views/overrides/rule_dialog_model.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/enum_table.h"

#include <QVariantMap>

namespace vesk {

using models::RuleAction;

bool ruleShowsContent(RuleAction kind)
{
    // RULE_SET names a rule provider in place of content, and MATCH has nothing to compare with.
    return kind != RuleAction::RULE_SET && kind != RuleAction::MATCH;
}

bool ruleShowsTarget(RuleAction kind)
{
    // SUB_RULE hands over to a named sub-rule, which takes the place of a target.
    return kind != RuleAction::SUB_RULE;
}

// A MATCH rule has no content: it is written "MATCH,<target>", as profiles write it, not with an empty middle item,
// so a line taken from a profile reads back unchanged.
QString composeRuleLine(const models::ParsedRule &rule)
{
    if (rule.ruleAction == RuleAction::MATCH) {
        // A target of DIRECT gives "MATCH,DIRECT". The other fields, which may still hold text
        // from an earlier kind, are left out of the line.
        return models::ruleKeyword(RuleAction::MATCH) + QLatin1Char(',') + rule.ruleTarget.value_or(QString());
    }
    return rule.value();
}

RuleDialogModel::RuleDialogModel(QObject *parent) : QObject(parent)
{
    // Fills the target list with the built-in names at once, so the model is usable before load()
    // is called.
    reset({}, std::nullopt);
}

RuleDialogModel::RuleDialogModel(const models::ClashConfigSnippet &snippet, const std::optional<models::Rule> &rule,
                                 QObject *parent)
    : QObject(parent)
{
    reset(snippet, rule);
}

namespace {

// The names under a key: the keys of an object (as a profile file has them) or the "name" of each entry of a list
// (as a snippet writes them); anything else gives none.
QStringList namesUnder(const Json &document, const char *key)
{
    QStringList out;
    const auto found = document.find(key);
    if (found == document.end()) {
        return out;
    }
    if (found->is_object()) {
        for (auto it = found->begin(); it != found->end(); ++it) {
            out << QString::fromStdString(it.key());
        }
    } else if (found->is_array()) {
        for (const Json &entry : *found) {
            // Plain strings are taken as names too, and entries without a text name are skipped:
            // ["a", {"name": "b"}, 5] gives a and b.
            if (entry.is_string()) {
                out << QString::fromStdString(entry.get<std::string>());
            } else if (entry.is_object() && entry.contains("name") && entry.at("name").is_string()) {
                out << QString::fromStdString(entry.at("name").get<std::string>());
            }
        }
    }
    return out;
}

} // namespace

// Restores names and nothing else, which is all reset() reads from a snippet. Text that does not
// parse, or is not an object, gives an empty snippet, so the dialog still opens with the built-in
// targets.
models::ClashConfigSnippet snippetNamesFromJson(const QString &text)
{
    models::ClashConfigSnippet snippet;
    const std::expected<Json, QString> parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) {
        return snippet;
    }
    const Json &document = *parsed;
    for (const QString &name : namesUnder(document, "proxy-groups")) {
        models::ProxyGroup group;
        group.name = name;
        snippet.proxyGroups << group;
    }
    for (const QString &name : namesUnder(document, "rule-providers")) {
        snippet.ruleProvider << models::RuleProvider{name};
    }
    for (const QString &name : namesUnder(document, "sub-rules")) {
        snippet.subRules << models::SubRule{name};
    }
    return snippet;
}

void RuleDialogModel::load(const QString &snippetJson, const QString &ruleId, const QString &ruleValue)
{
    const models::ClashConfigSnippet snippet = snippetNamesFromJson(snippetJson);
    std::optional<models::Rule> rule;
    // An empty id stands for a new rule: showRuleDialog() sets no ruleId for one.
    if (!ruleId.isEmpty()) {
        rule = models::Rule{ruleId, ruleValue};
    }
    reset(snippet, rule);
}

void RuleDialogModel::reset(const models::ClashConfigSnippet &snippet, const std::optional<models::Rule> &rule)
{
    targetEntries.clear();
    for (const models::ProxyGroup &group : snippet.proxyGroups) {
        targetEntries << group.name;
    }
    // The built-in targets follow the groups, so a new rule starts on the first group if there is
    // one. They also keep the list from being empty, which front() below relies on.
    for (models::RuleTarget target : models::enumValues<models::RuleTarget>()) {
        targetEntries << models::toJsonName(target);
    }
    providerEntries.clear();
    for (const models::RuleProvider &provider : snippet.ruleProvider) {
        providerEntries << provider.name;
    }
    subRuleEntries.clear();
    for (const models::SubRule &sub : snippet.subRules) {
        subRuleEntries << sub.name;
    }
    errors = {};
    if (rule) {
        // Kept so that submit() returns the same id and the editor replaces the rule in place
        // instead of adding another.
        editedId = rule->id;
        const models::ParsedRule parsed = models::ParsedRule::parseString(rule->value);
        state = parsed;
        // Absent parts show as empty fields.
        state.content = parsed.content.value_or(QString());
        state.ruleTarget = parsed.ruleTarget.value_or(QString());
        state.ruleProvider = parsed.ruleProvider.value_or(QString());
        state.subRule = parsed.subRule.value_or(QString());
    } else {
        editedId.reset();
        state = {};
        state.content = QString();
        state.ruleTarget = targetEntries.front();
        // Providers and sub-rules have no built-in names, so their lists can be empty and front()
        // needs the check.
        state.ruleProvider = providerEntries.isEmpty() ? QString() : providerEntries.front();
        state.subRule = subRuleEntries.isEmpty() ? QString() : subRuleEntries.front();
    }
    emit entriesChanged();
    emit changed();
}

void RuleDialogModel::setKind(RuleAction kind)
{
    if (kind == state.ruleAction) {
        return;
    }
    // The other fields keep their text, so switching to another kind and back loses nothing. The
    // messages go, because a different set of fields may now be shown.
    state.ruleAction = kind;
    errors = {};
    emit changed();
}

void RuleDialogModel::setKindIndex(int index)
{
    const auto kinds = models::enumValues<RuleAction>();
    // The index follows the same enum order as kindKeywords(), so a row of that list maps straight
    // to its kind. An index of -1, as a combo box has with no choice, is ignored.
    if (index < 0 || index >= int(kinds.size())) {
        return;
    }
    setKind(kinds[std::size_t(index)]);
}

QString RuleDialogModel::kindName() const
{
    return models::valueName(state.ruleAction);
}

QStringList RuleDialogModel::kindKeywords()
{
    QStringList out;
    for (RuleAction kind : models::enumValues<RuleAction>()) {
        out << models::ruleKeyword(kind);
    }
    return out;
}

namespace {
// Stores a field's text; an edit clears that field's message.
bool store(std::optional<QString> &field, QString &error, const QString &value)
{
    // An absent field and an empty text count as equal. Returning false spares the changed signal,
    // so a control that writes back the value it was just given does not set off another round.
    if (field.value_or(QString()) == value) {
        return false;
    }
    field = value;
    error.clear();
    return true;
}
} // namespace

void RuleDialogModel::setContent(const QString &value)
{
    if (store(state.content, errors.content, value))
        emit changed();
}

void RuleDialogModel::setTarget(const QString &value)
{
    if (store(state.ruleTarget, errors.target, value))
        emit changed();
}

void RuleDialogModel::setRuleProvider(const QString &value)
{
    if (store(state.ruleProvider, errors.ruleProvider, value))
        emit changed();
}

void RuleDialogModel::setSubRule(const QString &value)
{
    if (store(state.subRule, errors.subRule, value))
        emit changed();
}

void RuleDialogModel::setNoResolve(bool value)
{
    if (value != state.noResolve) {
        state.noResolve = value;
        emit changed();
    }
}

void RuleDialogModel::setSourceIp(bool value)
{
    if (value != state.src) {
        state.src = value;
        emit changed();
    }
}

bool RuleDialogModel::validate()
{
    AppLocalizations texts;
    const auto check = [&](bool shown, const QString &text, const QString &label) {
        // A hidden field gets an empty message and cannot block the dialog: RULE_SET passes
        // without content as long as its provider and target are filled.
        return shown && text.isEmpty() ? texts.emptyTip(label) : QString();
    };
    // All four are checked before the result is formed, so every missing field shows its message
    // at once. This also overwrites messages left from an earlier attempt.
    errors.content = check(showsContent(), content(), texts.content());
    errors.ruleProvider = check(showsRuleProvider(), ruleProvider(), texts.ruleProviders());
    errors.subRule = check(showsSubRule(), subRule(), texts.subRule());
    errors.target = check(showsTarget(), target(), texts.ruleTarget());
    emit changed();
    return errors.content.isEmpty() && errors.ruleProvider.isEmpty() && errors.subRule.isEmpty() &&
           errors.target.isEmpty();
}

std::optional<models::Rule> RuleDialogModel::submit()
{
    if (!validate()) {
        return std::nullopt;
    }
    // A new rule gets a fresh id, which the editor does not find in its list and therefore puts at
    // the front.
    return models::Rule{editedId.value_or(utils::uuidV4()), composeRuleLine(state)};
}

QVariant RuleDialogModel::submitForResult()
{
    const std::optional<models::Rule> rule = submit();
    if (!rule) {
        // An invalid QVariant marks a failed validation; showRuleDialog() would read it as no rule
        // chosen.
        return {};
    }
    return QVariantMap{{QStringLiteral("id"), rule->id}, {QStringLiteral("value"), rule->value}};
}

} // namespace vesk
