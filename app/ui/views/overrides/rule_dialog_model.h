#pragma once

// The add-rule dialog as a view model: the kind, content, target, rule provider and sub rule of one rule line,
// the two options of the kinds that take them, the field checks and the line built on confirm.

#include "models/clash_config.h"
#include "models/parsed_rule.h"
#include "models/record.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

// Which fields the dialog shows for a kind. A MATCH rule matches everything: it has no content to fill in.
bool ruleShowsContent(models::RuleAction kind);
bool ruleShowsTarget(models::RuleAction kind);
// The group, rule-provider and sub-rule names of a snippet as handed to the dialog: its own written form (entries
// in lists) or a profile's (rule providers and sub rules keyed by name). Only the names are read; damaged parts give
// none.
models::ClashConfigSnippet snippetNamesFromJson(const QString &text);
// The rule line of the parts. MATCH gives "MATCH,<target>", never an empty content between the commas.
QString composeRuleLine(const models::ParsedRule &rule);

class RuleDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY changed)
    Q_PROPERTY(QString kindName READ kindName NOTIFY changed)
    Q_PROPERTY(QStringList kindKeywords READ kindKeywords CONSTANT)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(QString ruleProvider READ ruleProvider WRITE setRuleProvider NOTIFY changed)
    Q_PROPERTY(QString subRule READ subRule WRITE setSubRule NOTIFY changed)
    Q_PROPERTY(bool noResolve READ noResolve WRITE setNoResolve NOTIFY changed)
    Q_PROPERTY(bool sourceIp READ sourceIp WRITE setSourceIp NOTIFY changed)
    Q_PROPERTY(QStringList targets READ targets NOTIFY entriesChanged)
    Q_PROPERTY(QStringList ruleProviders READ ruleProviders NOTIFY entriesChanged)
    Q_PROPERTY(QStringList subRules READ subRules NOTIFY entriesChanged)
    Q_PROPERTY(bool showsContent READ showsContent NOTIFY changed)
    Q_PROPERTY(bool showsRuleProvider READ showsRuleProvider NOTIFY changed)
    Q_PROPERTY(bool showsSubRule READ showsSubRule NOTIFY changed)
    Q_PROPERTY(bool showsTarget READ showsTarget NOTIFY changed)
    Q_PROPERTY(bool hasOptions READ hasOptions NOTIFY changed)
    Q_PROPERTY(QString contentError READ contentError NOTIFY changed)
    Q_PROPERTY(QString ruleProviderError READ ruleProviderError NOTIFY changed)
    Q_PROPERTY(QString subRuleError READ subRuleError NOTIFY changed)
    Q_PROPERTY(QString targetError READ targetError NOTIFY changed)

public:
    explicit RuleDialogModel(QObject *parent = nullptr);
    RuleDialogModel(const models::ClashConfigSnippet &snippet, const std::optional<models::Rule> &rule,
                    QObject *parent = nullptr);

    // From QML: the snippet as the controller hands it over (its JSON text; unreadable or empty gives an empty
    // snippet) and the rule being edited (an empty id means a new rule).
    Q_INVOKABLE void load(const QString &snippetJson, const QString &ruleId, const QString &ruleValue);
    void reset(const models::ClashConfigSnippet &snippet, const std::optional<models::Rule> &rule);

    models::RuleAction kind() const { return state.ruleAction; }
    void setKind(models::RuleAction kind);
    int kindIndex() const { return int(state.ruleAction); }
    void setKindIndex(int index);
    QString kindName() const;
    static QStringList kindKeywords();
    QString content() const { return state.content.value_or(QString()); }
    void setContent(const QString &value);
    QString target() const { return state.ruleTarget.value_or(QString()); }
    void setTarget(const QString &value);
    QString ruleProvider() const { return state.ruleProvider.value_or(QString()); }
    void setRuleProvider(const QString &value);
    QString subRule() const { return state.subRule.value_or(QString()); }
    void setSubRule(const QString &value);
    bool noResolve() const { return state.noResolve; }
    void setNoResolve(bool value);
    bool sourceIp() const { return state.src; }
    void setSourceIp(bool value);
    QStringList targets() const { return targetEntries; }
    QStringList ruleProviders() const { return providerEntries; }
    QStringList subRules() const { return subRuleEntries; }

    bool showsContent() const { return ruleShowsContent(state.ruleAction); }
    bool showsRuleProvider() const { return state.ruleAction == models::RuleAction::RULE_SET; }
    bool showsSubRule() const { return state.ruleAction == models::RuleAction::SUB_RULE; }
    bool showsTarget() const { return ruleShowsTarget(state.ruleAction); }
    bool hasOptions() const { return models::hasParams(state.ruleAction); }

    QString contentError() const { return errors.content; }
    QString ruleProviderError() const { return errors.ruleProvider; }
    QString subRuleError() const { return errors.subRule; }
    QString targetError() const { return errors.target; }

    // Checks every visible field; true when all pass. Nothing is trimmed: blanks count as text.
    bool validate();
    // The rule to close with, or none while a visible field is empty.
    std::optional<models::Rule> submit();
    // For QML: {id, value} or undefined.
    Q_INVOKABLE QVariant submitForResult();

signals:
    void changed();
    // The drop-down entries, which change only when the dialog is loaded again.
    void entriesChanged();

private:
    struct Errors {
        QString content, ruleProvider, subRule, target;
    };

    models::ParsedRule state;
    std::optional<QString> editedId;
    QStringList targetEntries;
    QStringList providerEntries;
    QStringList subRuleEntries;
    Errors errors;
};

} // namespace vesk
