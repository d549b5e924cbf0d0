/*
 * Brings a remote result to one document shape and reads such a document into records.
 * extractConfigFromRemoteResult recognises the shape by its keys and rewrites the two flat list
 * shapes so that panels are grouped by provider. parseFromJson is a separate call that runs the
 * validator first and builds records only from a document without errors.
 */
#include "account/config/configuration_parser.h"

#include <exception>

namespace vesk::account {

namespace {

// Strings are taken without quotes, anything else as its JSON text, so 5 becomes "5". The
// validator wants string members, and this way each panel entry has them.
std::string textForm(const Json &element)
{
    return element.is_string() ? element.get<std::string>() : element.dump();
}

Json panelEntries(const Json &urls)
{
    Json entries = Json::array();
    if (urls.is_array()) {
        for (const auto &u : urls) {
            const std::string text = textForm(u);
            entries.push_back(Json{{"url", text}, {"description", text}});
        }
    }
    return entries;
}

} // namespace

// what() carries the prefix for handlers that know only std::exception, while message() returns
// the bare text.
ConfigurationParseException::ConfigurationParseException(const QString &message)
    : std::runtime_error(("ConfigurationParseException: " + message).toStdString()), text(message)
{
}

QString ConfigurationParseException::toString() const
{
    return QStringLiteral("ConfigurationParseException: ") + text;
}

std::optional<Json> ConfigurationParser::extractConfigFromRemoteResult(const Json &result) const
{
    if (!result.is_object())
        return std::nullopt;
    if (result.contains("domains")) {
        const Json &domains = result["domains"];
        // A null list is accepted and becomes an empty panel list; any other non-array makes the
        // shape unrecognised.
        if (!domains.is_array() && !domains.is_null())
            return std::nullopt;
        std::string provider = "vuzuzi";
        if (const auto it = result.find("panel_type");
            it != result.end() && it->is_string() && !it->get<std::string>().empty())
            provider = it->get<std::string>();
        Json out = Json::object();
        out["panelType"] = provider;
        out["panels"] = Json{{provider, panelEntries(domains)}};
        // The other sections are carried over as they are. For example, {"domains": ["a.test"],
        // "panel_type": "x", "ws": []} gives panelType "x", panels {"x": [one entry with "a.test"
        // as url and description]} and ws [].
        for (auto it = result.begin(); it != result.end(); ++it) {
            if (it.key() != "domains" && it.key() != "panel_type")
                out[it.key()] = it.value();
        }
        return out;
    }
    for (const char *key : {"panels", "proxy", "ws", "onlineSupport", "subscription"}) {
        if (result.contains(key))
            return result;
    }
    if (const auto it = result.find("panel_urls"); it != result.end() && it->is_array()) {
        Json out = Json::object();
        out["panelType"] = "vuzuzi";
        out["panels"] = Json{{"vuzuzi", panelEntries(*it)}};
        // This older shape carried only these sections; anything else in it is not trusted to be current.
        for (const char *key :
             {"announcement", "maintenance", "update", "contact", "features", "config_version", "ticket"}) {
            if (result.contains(key))
                out[key] = result[key];
        }
        return out;
    }
    return std::nullopt;
}

ParsedConfiguration ConfigurationParser::parseFromJson(const Json &document, const QString &defaultPanelType) const
{
    // The validator's findings are joined into one exception, so the caller learns of them
    // together and not one per attempt.
    const auto errors = validator.getValidationErrors(document);
    if (!errors.isEmpty()) {
        QStringList texts;
        for (const auto &e : errors)
            texts.push_back(e.toString());
        throw ConfigurationParseException(QStringLiteral("Configuration validation failed: ") +
                                          texts.join(QStringLiteral(", ")));
    }
    try {
        return ParsedConfiguration::fromJson(document, defaultPanelType);
    } catch (const json::ReadError &e) {
        throw ConfigurationParseException(QStringLiteral("Failed to parse configuration: ") + e.text());
    } catch (const std::exception &e) {
        throw ConfigurationParseException(QStringLiteral("Failed to parse configuration: ") +
                                          QString::fromUtf8(e.what()));
    }
}

} // namespace vesk::account
