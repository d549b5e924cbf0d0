#pragma once

#include "enum/enum.h"
#include "runtime/json.h"
#include "runtime/ordered_map.h"
#include "runtime/record_fields.h"

#include <QString>

// Shared pieces of the data model's records; the text form and the field tables come from common/record_fields.h.
namespace vesk::models {

using TextMap = OrderedMap<QString, QString>;
using TextSet = OrderedSet<QString>;

using record::TextForm;
using record::textOf;

} // namespace vesk::models
