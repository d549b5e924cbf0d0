/*
 * Checks the structure of a remote configuration document and describes each problem by field
 * path, message and type. getValidationErrors first makes sure that a known section is present,
 * then hands the sections that have rules to a Collector, whose methods append to one shared list
 * and carry on after a bad element, so a single run reports problems from several sections.
 * validateConfiguration reduces that list to yes or no.
 */
#include "account/config/config_validator.h"

#include <QUrl>

#include <exception>
#include <string>

namespace vesk::account {

namespace {

QString keyText(const std::string &k)
{
    return QString::fromStdString(k);
}

// Builds the path of an array element: "proxy" with index 0 gives "proxy[0]", to which callers add
// ".url" and the like.
QString indexed(const QString &path, size_t index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// True only for a JSON string: an absent member, null or a number fails. An empty string passes,
// since the length is not looked at.
bool isText(const Json &object, const char *member)
{
    const auto it = object.find(member);
    return it != object.end() && it->is_string();
}

// Accepts text that parses strictly as a URL, has one of the two schemes and names a host. The
// host test is needed because text such as "ws:abc" has a scheme but no host. The schemes must be
// passed in lower case, as they are compared with a lower-cased one.
bool hasUrlForm(const QString &text, QStringView scheme1, QStringView scheme2)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == scheme1 || scheme == scheme2) && !url.host().isEmpty();
}

// Holds the errors of one validation run. getValidationErrors makes a new one for each call, so
// nothing carries over between documents.
class Collector {
public:
    void add(QString field, QString message, ValidationErrorType type)
    {
        errors.push_back({std::move(field), std::move(message), type});
    }

    // Every element must carry the text members; returns false when the element is not an object.
    bool requireTexts(const Json &element, const QString &path, const QString &notObject,
                      std::initializer_list<std::pair<const char *, QString>> members)
    {
        if (!element.is_object()) {
            add(path, notObject, ValidationErrorType::invalidType);
            return false;
        }
        for (const auto &[member, message] : members) {
            if (!isText(element, member))
                add(path + QLatin1Char('.') + QLatin1String(member), message, ValidationErrorType::missingField);
        }
        // Still true when members were missing: those are already recorded, and the caller can go
        // on to examine the others.
        return true;
    }

    void panels(const Json &value)
    {
        if (!value.is_object()) {
            add(QStringLiteral("panels"), QStringLiteral("Panels must be a map"), ValidationErrorType::invalidType);
            return;
        }
        // Each key names a panel list: errors of list "x" are filed under "panels.x", and those of
        // its third item under "panels.x[2]". An empty map or an empty list yields no error.
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString path = QStringLiteral("panels.") + keyText(it.key());
            if (!it->is_array()) {
                add(path, QStringLiteral("Panel list for %1 must be an array").arg(keyText(it.key())),
                    ValidationErrorType::invalidType);
                continue;
            }
            for (size_t i = 0; i < it->size(); ++i)
                requireTexts((*it)[i], indexed(path, i), QStringLiteral("Panel item must be an object"),
                             {{"url", QStringLiteral("Panel item must have a valid url field")},
                              {"description", QStringLiteral("Panel item must have a valid description field")}});
        }
    }

    void services(const Json &value, const QString &name, bool isProxy)
    {
        if (!value.is_array()) {
            add(name, name + QStringLiteral(" must be an array"), ValidationErrorType::invalidType);
            return;
        }
        for (size_t i = 0; i < value.size(); ++i) {
            const QString path = indexed(name, i);
            if (!requireTexts(value[i], path, QStringLiteral("Service item must be an object"),
                              {{"url", QStringLiteral("Service item must have a valid url field")},
                               {"description", QStringLiteral("Service item must have a valid description field")}}))
                continue;
            // The protocol is asked for only in proxy entries; ws entries share the rest of the
            // rules.
            if (isProxy && !isText(value[i], "protocol"))
                add(path + QStringLiteral(".protocol"), QStringLiteral("Proxy item must have a valid protocol field"),
                    ValidationErrorType::missingField);
        }
    }

    void onlineSupport(const Json &value)
    {
        if (!value.is_array()) {
            add(QStringLiteral("onlineSupport"), QStringLiteral("onlineSupport must be an array"),
                ValidationErrorType::invalidType);
            return;
        }
        const auto message = [](const char *k) {
            return QStringLiteral("Online support item must have a valid %1 field").arg(QLatin1String(k));
        };
        for (size_t i = 0; i < value.size(); ++i) {
            const QString path = indexed(QStringLiteral("onlineSupport"), i);
            const Json &e = value[i];
            if (!requireTexts(e, path, QStringLiteral("Online support item must be an object"),
                              {{"url", message("url")},
                               {"description", message("description")},
                               {"apiBaseUrl", message("apiBaseUrl")},
                               {"wsBaseUrl", message("wsBaseUrl")}}))
                continue;
            // The text test comes first so that an absent address, already recorded as
            // missingField, does not get an invalidFormat error as well.
            if (isText(e, "apiBaseUrl") && !hasUrlForm(json::toQString(e["apiBaseUrl"]), u"http", u"https"))
                add(path + QStringLiteral(".apiBaseUrl"), QStringLiteral("apiBaseUrl must be a valid HTTP/HTTPS URL"),
                    ValidationErrorType::invalidFormat);
            if (isText(e, "wsBaseUrl") && !hasUrlForm(json::toQString(e["wsBaseUrl"]), u"ws", u"wss"))
                add(path + QStringLiteral(".wsBaseUrl"), QStringLiteral("wsBaseUrl must be a valid WebSocket URL"),
                    ValidationErrorType::invalidFormat);
        }
    }

    QList<ValidationError> errors;
};

} // namespace

QString toString(ValidationErrorType type)
{
    switch (type) {
    case ValidationErrorType::missingField:
        return QStringLiteral("ValidationErrorType.missingField");
    case ValidationErrorType::invalidType:
        return QStringLiteral("ValidationErrorType.invalidType");
    case ValidationErrorType::invalidFormat:
        return QStringLiteral("ValidationErrorType.invalidFormat");
    }
    return {};
}

QString ValidationError::toString() const
{
    // The three-argument arg() replaces the markers in one pass, so a "%2" inside the field or
    // message stays as it is. The free toString needs its qualifier because the member of that
    // name hides it.
    return QStringLiteral("ValidationError(field: %1, message: %2, type: %3)")
        .arg(field, message, account::toString(type));
}

QList<ValidationError> ConfigValidator::getValidationErrors(const Json &document) const
{
    Collector c;
    const auto has = [&](const char *k) { return document.is_object() && document.contains(k); };
    // A document that is not an object fails every has() test and ends here with the single root
    // error. domains and update count for presence only: no rule below looks inside them.
    if (!has("domains") && !has("panels") && !has("proxy") && !has("ws") && !has("update") && !has("onlineSupport") &&
        !has("subscription")) {
        c.add(QStringLiteral("root"),
              QStringLiteral("Configuration must contain at least one of: domains, panels, proxy, ws, update, "
                             "onlineSupport, subscription"),
              ValidationErrorType::missingField);
        return c.errors;
    }
    if (has("panels"))
        c.panels(document["panels"]);
    if (has("proxy"))
        c.services(document["proxy"], QStringLiteral("proxy"), true);
    if (has("ws"))
        c.services(document["ws"], QStringLiteral("ws"), false);
    if (has("onlineSupport"))
        c.onlineSupport(document["onlineSupport"]);
    if (has("subscription") && !document["subscription"].is_object())
        c.add(QStringLiteral("subscription"), QStringLiteral("subscription must be an object"),
              ValidationErrorType::invalidType);
    return c.errors;
}

bool ConfigValidator::validateConfiguration(const Json &document) const
{
    try {
        return getValidationErrors(document).isEmpty();
    } catch (const std::exception &) {
        // The contract is a yes/no answer: a check that breaks counts as a failed check.
        return false;
    }
}

} // namespace vesk::account
