#pragma once

#include "runtime/json.h"

#include <QList>
#include <QString>

namespace vesk::account {

enum class ValidationErrorType { missingField, invalidType, invalidFormat };

QString toString(ValidationErrorType type);

struct ValidationError {
    QString field;
    QString message;
    ValidationErrorType type = ValidationErrorType::missingField;

    QString toString() const;
    bool operator==(const ValidationError &) const = default;
};

// Structure check of a normalised remote configuration document: presence and JSON type of the typed sections'
// fields, and the URL form of the online-support addresses. Everything else passes unchecked.
class ConfigValidator {
public:
    // Every problem, in the order found; empty for a valid document. Never throws.
    QList<ValidationError> getValidationErrors(const Json &document) const;
    bool validateConfiguration(const Json &document) const;
};

} // namespace vesk::account
