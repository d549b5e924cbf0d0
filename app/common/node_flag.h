#pragma once

#include <QString>

// Guesses a node's region from its free-form name by an ordered keyword table. Pure functions; none fails.
namespace vesk {

// The flag emoji of the name's region, or "" (also when the name already carries a flag).
QString nodeFlag(const QString &name);
// The flag, a space and the name; the name unchanged when there is no flag to add.
QString withNodeFlag(const QString &name);
// Flag, a space and the Chinese region name; the name itself when it carries a flag but no keyword matches; else "".
QString nodeRegionLabel(const QString &name);
// Flag, a space and the Chinese name of a region code; only the name when no flag can be made; "" for "".
QString locationLabel(const QString &code);
// The Chinese name of a region code (looked up in upper case), or the upper-cased code.
QString countryNameZh(const QString &code);
// The two regional-indicator symbols of a two-letter code, or "".
QString flagFromCode(const QString &code);
// Whether the name holds a regional-indicator symbol.
bool hasFlag(const QString &name);

} // namespace vesk
