#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace YAML {
class Node;
}

namespace vesk {

// Turns parsed YAML into ordered JSON values the way the core reads its configuration: mappings keep their key
// order, "<<" merge keys are resolved (explicit keys win, then earlier merge sources over later ones), and plain
// scalars get the types of the YAML 1.2 core schema (null, booleans, integers in decimal, 0x, 0o and 0b, floats
// with .inf and .nan); quoted or "!!str"-tagged scalars stay texts. A repeated key, nesting deeper than
// kMaxDepth or aliases that expand beyond kMaxValues values raise FormatException.
class YamlToJson {
public:
    static constexpr int kMaxDepth = 256;
    // Far above any real profile (a 50,000-rule, 5,000-node one has some 200,000 values), far below what a few
    // nested aliases can otherwise make of a small document.
    static constexpr qsizetype kMaxValues = 8'000'000;

    static Json convert(const YAML::Node &node, qsizetype maxValues = kMaxValues);
    // Parses one document; a syntax error raises FormatException with yaml-cpp's message and position.
    static YAML::Node parse(std::string_view text);
    static Json parseAndConvert(std::string_view text);

    // The JSON value of a plain scalar's text as the core schema types it.
    static Json plainScalar(std::string_view text);
};

} // namespace vesk
