#pragma once

#include "enum/enum.h"
#include "runtime/json.h"
#include "runtime/json_record.h"
#include "runtime/ordered_map.h"
#include "runtime/record_text.h"

#include <QString>

// Shared pieces of the data model's records; the text form comes from runtime/record_text.h.
namespace vesk::models {

using TextMap = OrderedMap<QString, QString>;
using TextSet = OrderedSet<QString>;

using record::TextForm;
using record::textOf;

} // namespace vesk::models
