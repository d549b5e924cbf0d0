#pragma once

#include "runtime/exceptions.h"
#include "runtime/json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace YAML {
class Node;
}

namespace vesk {

// A profile beyond what the client takes: its conversion would cost seconds and hundreds of megabytes, or its body
// is over the download's size cap. Its text carries kMarker, by which the import and the update, which see errors as
// text, tell the user why the profile was refused.
class ProfileTooLargeException : public FormatException {
public:
    static constexpr const char *kMarker = "ProfileTooLarge";
    explicit ProfileTooLargeException(const QString &detail)
        : FormatException(QLatin1String(kMarker) + QStringLiteral(": ") + detail), over(detail)
    {
    }
    // What was over which cap.
    const QString &detail() const { return over; }
    // Whether an error's text, wrapped or not, tells of such a refusal.
    static bool isIn(const QString &errorText) { return errorText.contains(QLatin1String(kMarker)); }

private:
    QString over;
};

// Turns parsed YAML into ordered JSON values the way the core reads its configuration: mappings keep their key
// order, "<<" merge keys are resolved (explicit keys win, then earlier merge sources over later ones), and plain
// scalars get the types of the YAML 1.2 core schema (null, booleans, integers in decimal, 0x, 0o and 0b, floats
// with .inf and .nan); quoted or "!!str"-tagged scalars stay texts. A repeated key or nesting deeper than kMaxDepth
// raise FormatException; a document that expands beyond kMaxValues values or kMaxBytes bytes of texts and keys
// raises ProfileTooLargeException. Both caps count what aliases and merge keys add while the conversion runs and
// stop it at the cap, so a few hundred bytes of nested aliases cost no more than a document of the caps' size.
class YamlToJson {
public:
    static constexpr int kMaxDepth = 256;
    // A 5,000-node, 50,000-rule profile with region and service groups has some 140,000 values and 3.3 MB of texts
    // and keys (4 MB of YAML); the largest real ones stay near 200,000 values. The caps leave five times that, and
    // the byte cap takes any alias-free document that the download's size cap lets through.
    static constexpr qsizetype kMaxValues = 1'000'000;
    static constexpr qsizetype kMaxBytes = qsizetype(64) << 20;

    // Texts longer than this are counted from the parser's events before they are loaded (twice the largest real
    // profiles): past the caps they are refused without building their tree.
    static constexpr qsizetype kCountFirstBytes = qsizetype(8) << 20;

    static Json convert(const YAML::Node &node, qsizetype maxValues = kMaxValues, qsizetype maxBytes = kMaxBytes);
    // Parses one document; a syntax error raises FormatException with yaml-cpp's message and position, a text over
    // kCountFirstBytes that holds more than the caps allow (aliases not expanded) ProfileTooLargeException.
    static YAML::Node parse(std::string_view text);
    // Reads the first document's events without building nodes and raises ProfileTooLargeException at the one that
    // passes a cap; returns quietly otherwise. Aliases count once and merge keys add nothing, so the counts stay at or
    // below the conversion's.
    static void refuseIfTooLarge(std::string_view text, qsizetype maxValues = kMaxValues,
                                 qsizetype maxBytes = kMaxBytes);
    // parse and convert in one, with the same results and errors, but for a document without the conversion's
    // refusals built from the parser's events: never the node tree.
    static Json parseAndConvert(std::string_view text);
    // The conversion built from the parser's events, or none where it leaves the document to the tree (whatever
    // would be refused, and a few rare forms: mappings or lists as keys, aliases as keys).
    static std::optional<Json> convertFromEvents(std::string_view text, qsizetype maxValues = kMaxValues,
                                                 qsizetype maxBytes = kMaxBytes);

    // The JSON value of a plain scalar's text as the core schema types it.
    static Json plainScalar(std::string_view text);
};

} // namespace vesk
