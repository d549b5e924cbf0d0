#pragma once

#include "common/json.h"
#include "common/record_fields.h"
#include "enum/enum.h"
#include "models/ordered_map.h"

#include <QString>

// Shared pieces of the data model's records; the text form and the field tables come from common/record_fields.h.
namespace vesk::models {

using TextMap = OrderedMap<QString, QString>;
using TextSet = OrderedSet<QString>;

using record::TextForm;
using record::textOf;

} // namespace vesk::models
