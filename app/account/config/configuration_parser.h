#pragma once

#include "account/config/config_validator.h"
#include "account/config/remote_config_models.h"
#include "runtime/json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace vesk::account {

// Text form "ConfigurationParseException: " followed by the message.
class ConfigurationParseException : public std::runtime_error {
public:
    explicit ConfigurationParseException(const QString &message);
    const QString &message() const { return text; }
    QString toString() const;

private:
    QString text;
};

// Brings the document shapes the provider has published over time to one, and reads it into records.
class ConfigurationParser {
public:
    // The document in the current shape, or nothing when its shape is not recognised.
    std::optional<Json> extractConfigFromRemoteResult(const Json &result) const;
    // Validates, then parses; throws ConfigurationParseException.
    ParsedConfiguration parseFromJson(const Json &document, const QString &defaultPanelType) const;

private:
    ConfigValidator validator;
};

} // namespace vesk::account
