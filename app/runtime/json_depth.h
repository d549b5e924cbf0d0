#pragma once

#include "runtime/json.h"

namespace vesk::json {

// The deepest nesting of arrays and objects a document may have ([] is 1 deep). No real document comes near it; the
// limit keeps the parts of the JSON library that recurse (writing, copying, comparing) within the stack on outside
// input. `parse` refuses a document nested deeper, with its usual "FormatException: " error, before anything reads it.
inline constexpr int maxDepth = 128;

// Whether arrays and objects nest deeper than `limit` in the value (a scalar is 0 deep); walks without recursing.
bool nestedDeeperThan(const Json &value, int limit);

} // namespace vesk::json
