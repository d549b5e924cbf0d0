#pragma once

#include "runtime/json.h"

#include <QString>

#include <expected>

// The members every JSON record declares: the strict reader used for nesting, the public reader, the writer, the
// diagnostic text form and value equality. The field tables that define them are in runtime/record_fields.h, which
// only the file defining a record includes.
#define VESK_JSON_RECORD(T)                                                                                            \
    static T read(const ::vesk::json::Reader &in);                                                                     \
    static std::expected<T, QString> fromJson(const ::vesk::Json &value)                                               \
    {                                                                                                                  \
        return ::vesk::json::read<T>(value);                                                                           \
    }                                                                                                                  \
    ::vesk::Json toJson() const;                                                                                       \
    QString toString() const;                                                                                          \
    bool operator==(const T &) const = default;
