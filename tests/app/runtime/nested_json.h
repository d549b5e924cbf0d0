#pragma once

#include "runtime/json.h"

namespace vesk::test {

// `depth` arrays around the number 7, built by moving (copying or writing it out would recurse once per level).
inline Json arraysAround7(int depth)
{
    Json value = 7;
    for (int i = 0; i < depth; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

} // namespace vesk::test
