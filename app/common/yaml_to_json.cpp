#include "common/yaml_to_json.h"

#include "runtime/exceptions.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vesk {
namespace {

constexpr std::string_view kPlainTag = "?";
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

bool oneOf(std::string_view text, std::initializer_list<std::string_view> options)
{
    for (const auto option : options) {
        if (text == option) {
            return true;
        }
    }
    return false;
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// An integer with an optional sign and the prefixes 0x, 0o, 0b, or a leading 0 for octal, as the core's YAML
// reader accepts them; none when the text is no such integer or does not fit 64 bits.
std::optional<Json> integerValue(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0') {
        const char p = text[1];
        if (p == 'x' || p == 'X') {
            base = 16;
            text.remove_prefix(2);
        } else if (p == 'o' || p == 'O') {
            base = 8;
            text.remove_prefix(2);
        } else if (p == 'b' || p == 'B') {
            base = 2;
            text.remove_prefix(2);
        } else {
            base = 8;
            text.remove_prefix(1);
        }
        if (text.empty()) {
            return std::nullopt;
        }
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int d = digitValue(c);
        if (d >= base) {
            return std::nullopt;
        }
        if (value > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(d)) / std::uint64_t(base)) {
            return std::nullopt;
        }
        value = value * std::uint64_t(base) + std::uint64_t(d);
    }
    constexpr auto maxSigned = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (value > maxSigned + 1) {
            return std::nullopt;
        }
        return Json(value == maxSigned + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(value));
    }
    if (value <= maxSigned) {
        return Json(std::int64_t(value));
    }
    return Json(value);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool floatShaped(std::string_view t)
{
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) {
            return false;
        }
    } else {
        if (digits() == 0) {
            return false;
        }
        if (i < t.size() && t[i] == '.') {
            ++i;
            digits();
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == t.size();
}

std::optional<Json> numberValue(std::string_view text)
{
    const char first = text.front();
    if (!((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')) {
        return std::nullopt;
    }
    std::string plain;
    plain.reserve(text.size());
    for (const char c : text) {
        if (c != '_') {
            plain.push_back(c);
        }
    }
    if (plain.empty()) {
        return std::nullopt;
    }
    if (auto integer = integerValue(plain)) {
        return integer;
    }
    if (!floatShaped(plain)) {
        return std::nullopt;
    }
    std::string_view digits = plain;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return Json(value);
}

// A scalar as both conversions read it: plain ones and those tagged with a core type are resolved, every other tag
// keeps the text.
Json scalarOf(const std::string &tag, const std::string &text)
{
    if (tag == kPlainTag) {
        return YamlToJson::plainScalar(text);
    }
    const std::string_view typed = std::string_view(tag).starts_with(kCoreTagPrefix)
                                       ? std::string_view(tag).substr(kCoreTagPrefix.size())
                                       : std::string_view();
    if (oneOf(typed, {"null", "bool", "int", "float"})) {
        return YamlToJson::plainScalar(text);
    }
    return Json(text);
}

class Converter {
public:
    Converter(qsizetype maxValues, qsizetype maxBytes) : maxValues(maxValues), maxBytes(maxBytes) {}

    Json value(const YAML::Node &node, int depth)
    {
        if (depth > YamlToJson::kMaxDepth) {
            fail(node, "nesting deeper than " + std::to_string(YamlToJson::kMaxDepth) + " levels");
        }
        if (++count > maxValues) {
            tooLarge(node, "more than " + std::to_string(maxValues) + " values");
        }
        switch (node.Type()) {
        case YAML::NodeType::Map:
            return mapping(node, depth);
        case YAML::NodeType::Sequence: {
            Json list = Json::array();
            list.get_ref<Json::array_t &>().reserve(node.size());
            for (const auto &item : node) {
                list.push_back(value(item, depth + 1));
            }
            return list;
        }
        case YAML::NodeType::Scalar:
            addBytes(node, node.Scalar().size());
            return scalar(node);
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            break;
        }
        return nullptr;
    }

    static bool isMergeKey(const YAML::Node &key)
    {
        return key.IsScalar() && key.Tag() == kPlainTag && key.Scalar() == "<<";
    }

    static std::string keyText(const YAML::Node &key)
    {
        if (key.IsScalar()) {
            return key.Scalar();
        }
        if (key.IsNull()) {
            return "null";
        }
        YAML::Emitter out;
        out << YAML::Flow << key;
        return out.c_str();
    }

    [[noreturn]] static void tooLarge(const YAML::Node &node, const std::string &what)
    {
        throw ProfileTooLargeException(
            QString::fromStdString("YAML: the document expands (aliases included) to " + what + where(node)));
    }

private:
    static Json scalar(const YAML::Node &node) { return scalarOf(node.Tag(), node.Scalar()); }

    Json mapping(const YAML::Node &node, int depth)
    {
        Json object = Json::object();
        auto &entries = object.get_ref<Json::object_t &>();
        entries.reserve(node.size());
        // Small mappings are searched in place; a set pays off only for long ones (hosts, providers).
        constexpr size_t kLinearLimit = 16;
        std::unordered_set<std::string> seen;
        const auto present = [&](const std::string &key) {
            if (entries.size() <= kLinearLimit) {
                for (const auto &entry : entries) {
                    if (entry.first == key) {
                        return true;
                    }
                }
                return false;
            }
            if (seen.empty()) {
                for (const auto &entry : entries) {
                    seen.insert(entry.first);
                }
            }
            return seen.contains(key);
        };
        const auto add = [&](std::string key, Json item) {
            if (!seen.empty()) {
                seen.insert(key);
            }
            entries.emplace_back(std::move(key), std::move(item));
        };
        std::optional<YAML::Node> merge;
        for (const auto &entry : node) {
            if (isMergeKey(entry.first)) {
                // emplace, not assignment: assigning a YAML::Node rebinds the node it refers to, which would
                // rewrite the first merge source (an anchored mapping) everywhere it is used.
                merge.emplace(entry.second);
                continue;
            }
            std::string key = keyText(entry.first);
            addBytes(entry.first, key.size());
            if (present(key)) {
                fail(entry.first, "mapping key \"" + key + "\" already defined");
            }
            add(std::move(key), value(entry.second, depth + 1));
        }
        if (merge) {
            std::vector<YAML::Node> sources;
            if (merge->IsSequence()) {
                for (const auto &source : *merge) {
                    sources.push_back(source);
                }
            } else {
                sources.push_back(*merge);
            }
            for (const auto &source : sources) {
                Json merged = value(source, depth + 1);
                if (!merged.is_object()) {
                    continue;
                }
                for (auto &[key, item] : merged.get_ref<Json::object_t &>()) {
                    if (!present(key)) {
                        add(key, std::move(item));
                    }
                }
            }
        }
        return object;
    }

    // Counted before the text is copied: one huge scalar behind a thousand aliases stops at the cap.
    void addBytes(const YAML::Node &node, size_t size)
    {
        bytes += qsizetype(size);
        if (bytes > maxBytes) {
            tooLarge(node, "more than " + std::to_string(maxBytes) + " bytes of texts and keys");
        }
    }

    static std::string where(const YAML::Node &node)
    {
        const YAML::Mark mark = node.Mark();
        if (mark.is_null()) {
            return {};
        }
        return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
    }

    [[noreturn]] static void fail(const YAML::Node &node, const std::string &what)
    {
        throw FormatException(QString::fromStdString("YAML: " + what + where(node)));
    }

    qsizetype maxValues;
    qsizetype maxBytes;
    qsizetype count = 0;
    qsizetype bytes = 0;
};

// What converting a node adds to the converter's counts, worked out once per node however many aliases and merge
// keys reach it: a few hundred bytes of nested aliases are refused at once rather than after building the caps'
// worth of values. When the totals are over a cap, the conversion's own order is walked again, skipping every
// subtree that stays under it, to name the same node the conversion would stop at.
class Sizer {
public:
    Sizer(qsizetype maxValues, qsizetype maxBytes) : maxValues(maxValues), maxBytes(maxBytes) {}

    // Throws the conversion's refusal when the document is over a cap. Returns quietly when it is not, or when it
    // holds something the conversion itself reports (nesting too deep, a repeated key), so that it does.
    void refuseIfTooLarge(const YAML::Node &root)
    {
        const std::optional<Size> total = size(root, 0);
        if (!total || (total->values <= maxValues && total->bytes <= maxBytes)) {
            return;
        }
        visit(root);
    }

private:
    struct Size {
        qsizetype values = 0;
        qsizetype bytes = 0;
        int height = 0; // levels below the node
    };

    // Capped so that the sums of a bomb stay far from overflowing.
    static qsizetype capped(qsizetype a, qsizetype b) { return std::min(a + b, qsizetype(1) << 60); }

    // Mappings and sequences are told apart by their node data, which every alias of a node shares.
    static const void *identity(const YAML::Node &node) { return &node.Tag(); }

    static std::vector<YAML::Node> mergeSources(const YAML::Node &merge)
    {
        std::vector<YAML::Node> sources;
        if (merge.IsSequence()) {
            for (const auto &source : merge) {
                sources.push_back(source);
            }
        } else {
            sources.push_back(merge);
        }
        return sources;
    }

    std::optional<Size> size(const YAML::Node &node, int depth)
    {
        if (depth > YamlToJson::kMaxDepth) {
            return std::nullopt;
        }
        if (node.IsScalar()) {
            return Size{1, qsizetype(node.Scalar().size()), 0};
        }
        if (!node.IsMap() && !node.IsSequence()) {
            return Size{1, 0, 0};
        }
        // An alias met deeper down than its node may be too deep only there.
        if (const auto known = memo.find(identity(node)); known != memo.end()) {
            return depth + known->second.height > YamlToJson::kMaxDepth ? std::nullopt : std::optional(known->second);
        }
        Size total{1, 0, 0};
        const auto add = [&](const std::optional<Size> &part) {
            if (!part) {
                return false;
            }
            total.values = capped(total.values, part->values);
            total.bytes = capped(total.bytes, part->bytes);
            total.height = std::max(total.height, part->height + 1);
            return true;
        };
        if (node.IsSequence()) {
            for (const auto &item : node) {
                if (!add(size(item, depth + 1))) {
                    return std::nullopt;
                }
            }
        } else {
            std::unordered_set<std::string> keys;
            std::optional<YAML::Node> merge;
            for (const auto &entry : node) {
                if (Converter::isMergeKey(entry.first)) {
                    // Not assigned: see the conversion's.
                    merge.emplace(entry.second);
                    continue;
                }
                std::string key = Converter::keyText(entry.first);
                total.bytes = capped(total.bytes, qsizetype(key.size()));
                // A repeated key is the conversion's to report.
                if (!keys.insert(std::move(key)).second || !add(size(entry.second, depth + 1))) {
                    return std::nullopt;
                }
            }
            if (merge) {
                for (const auto &source : mergeSources(*merge)) {
                    if (!add(size(source, depth + 1))) {
                        return std::nullopt;
                    }
                }
            }
        }
        memo.emplace(identity(node), total);
        return total;
    }

    // The conversion's order, counting as it does; a subtree that keeps both counts within the caps is passed whole.
    void visit(const YAML::Node &node)
    {
        const bool container = node.IsMap() || node.IsSequence();
        if (container) {
            const Size whole = memo.at(identity(node));
            if (count + whole.values <= maxValues && bytes + whole.bytes <= maxBytes) {
                count += whole.values;
                bytes += whole.bytes;
                return;
            }
        }
        if (++count > maxValues) {
            Converter::tooLarge(node, "more than " + std::to_string(maxValues) + " values");
        }
        if (node.IsScalar()) {
            addBytes(node, node.Scalar().size());
        } else if (node.IsSequence()) {
            for (const auto &item : node) {
                visit(item);
            }
        } else if (node.IsMap()) {
            std::optional<YAML::Node> merge;
            for (const auto &entry : node) {
                if (Converter::isMergeKey(entry.first)) {
                    // Not assigned: see the conversion's.
                    merge.emplace(entry.second);
                    continue;
                }
                addBytes(entry.first, Converter::keyText(entry.first).size());
                visit(entry.second);
            }
            if (merge) {
                for (const auto &source : mergeSources(*merge)) {
                    visit(source);
                }
            }
        }
    }

    void addBytes(const YAML::Node &node, size_t size)
    {
        bytes += qsizetype(size);
        if (bytes > maxBytes) {
            Converter::tooLarge(node, "more than " + std::to_string(maxBytes) + " bytes of texts and keys");
        }
    }

    qsizetype maxValues;
    qsizetype maxBytes;
    qsizetype count = 0;
    qsizetype bytes = 0;
    std::unordered_map<const void *, Size> memo;
};

// Counts a document's values and the bytes of its texts and keys from the parser's events, before any node is built:
// a document over a cap is refused at the event that passes it, for the cost of reading up to there, where loading
// it would first build the whole tree (seconds and gigabytes for a document near the download's size cap). Aliases
// count once and merge keys add nothing here, so the counts never exceed the conversion's own, which still decides
// for whatever passes.
class EventTally : public YAML::EventHandler {
public:
    EventTally(qsizetype maxValues, qsizetype maxBytes) : maxValues(maxValues), maxBytes(maxBytes) {}

    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &mark, YAML::anchor_t) override { leaf(mark, nullptr); }
    void OnAlias(const YAML::Mark &mark, YAML::anchor_t) override { leaf(mark, nullptr); }
    void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t, const std::string &value) override
    {
        const bool merge = tag == kPlainTag && value == "<<";
        leaf(mark, merge ? nullptr : &value);
    }
    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t,
                         YAML::EmitterStyle::value) override
    {
        open(mark, false);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
        open(mark, true);
    }
    void OnMapEnd() override { close(); }

private:
    struct Level {
        bool map = false;
        bool nextIsKey = true;
        // The container is itself a mapping key: the conversion counts it as the bytes of its text only.
        bool key = false;
    };

    // Whether the node that starts now is a mapping key.
    bool startsKey()
    {
        if (levels.empty() || !levels.back().map) {
            return false;
        }
        Level &parent = levels.back();
        const bool key = parent.nextIsKey;
        parent.nextIsKey = !parent.nextIsKey;
        return key;
    }

    void leaf(const YAML::Mark &mark, const std::string *text)
    {
        const bool key = startsKey();
        if (insideKey > 0) {
            return;
        }
        if (!key) {
            addValue(mark);
        }
        if (text) {
            bytes += qsizetype(text->size());
            if (bytes > maxBytes) {
                refuse(mark, "more than " + std::to_string(maxBytes) + " bytes of texts and keys");
            }
        }
    }

    void open(const YAML::Mark &mark, bool map)
    {
        const bool key = startsKey() || insideKey > 0;
        if (key) {
            ++insideKey;
        } else {
            addValue(mark);
        }
        levels.push_back({map, true, key});
    }

    void close()
    {
        if (!levels.empty()) {
            if (levels.back().key) {
                --insideKey;
            }
            levels.pop_back();
        }
    }

    void addValue(const YAML::Mark &mark)
    {
        if (++values > maxValues) {
            refuse(mark, "more than " + std::to_string(maxValues) + " values");
        }
    }

    [[noreturn]] static void refuse(const YAML::Mark &mark, const std::string &what)
    {
        throw ProfileTooLargeException(QString::fromStdString("YAML: the document holds " + what + " at line " +
                                                              std::to_string(mark.line + 1) + ", column " +
                                                              std::to_string(mark.column + 1)));
    }

    qsizetype maxValues;
    qsizetype maxBytes;
    qsizetype values = 0;
    qsizetype bytes = 0;
    int insideKey = 0;
    std::vector<Level> levels;
};

// Builds the JSON straight from the parser's events: yaml-cpp's node tree costs several times the JSON it turns into
// (some 600 MB for a 20,000-node profile). It takes on what real profiles hold, counts as the conversion does (never
// less) and follows its order of keys and merges; anything else ends it with Unhandled (a refusal of any kind, a
// mapping, list or alias used as a key, an alias of a node still open), and the conversion from the tree decides, so
// results and errors are the tree's own.
class EventBuilder : public YAML::EventHandler {
public:
    struct Unhandled {};

    EventBuilder(qsizetype maxValues, qsizetype maxBytes) : maxValues(maxValues), maxBytes(maxBytes) {}

    Json take() { return std::move(root); }

    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t anchor) override
    {
        if (atKey()) {
            setKey("null", false, anchor, nullptr, 0);
            return;
        }
        const Tally before = tally;
        addValue();
        finishLeaf(nullptr, anchor, before);
    }
    void OnAlias(const YAML::Mark &, YAML::anchor_t anchor) override
    {
        if (atKey() || anchor >= anchors.size() || !anchors[anchor]) {
            throw Unhandled{};
        }
        const Anchored &known = *anchors[anchor];
        if (depth() + known.height > YamlToJson::kMaxDepth) {
            throw Unhandled{};
        }
        // Counted before it is copied: a chain of aliases stops at the cap, not after building it.
        tally.values += known.values;
        tally.bytes += known.bytes;
        checkCaps();
        attach(Json(known.value), known.height);
    }
    void OnScalar(const YAML::Mark &, const std::string &tag, YAML::anchor_t anchor, const std::string &text) override
    {
        if (atKey()) {
            const bool merge = tag == kPlainTag && text == "<<";
            if (!merge) {
                addBytes(text.size());
            }
            setKey(text, merge, anchor, &tag, text.size());
            return;
        }
        const Tally before = tally;
        addValue();
        addBytes(text.size());
        finishLeaf(scalarOf(tag, text), anchor, before);
    }
    void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        open(Json::array(), anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor, YAML::EmitterStyle::value) override
    {
        open(Json::object(), anchor);
    }
    void OnMapEnd() override { close(); }

private:
    struct Tally {
        qsizetype values = 0;
        qsizetype bytes = 0;
    };
    struct Anchored {
        Json value;
        qsizetype values = 0;
        qsizetype bytes = 0;
        int height = 0;
    };
    struct Frame {
        Json value;
        YAML::anchor_t anchor = 0;
        Tally before;
        int height = 0;
        // Mappings only: whether a key comes next, the key waiting for its value, the last merge key's value.
        bool atKey = true;
        std::string key;
        bool keyIsMerge = false;
        std::optional<Json> merge;
        std::unordered_set<std::string> seen;
    };

    // Small mappings are searched in place; a set pays off only for long ones (hosts, providers).
    static constexpr size_t kLinearLimit = 16;

    static bool present(Frame &frame, const std::string &key)
    {
        const auto &entries = frame.value.get_ref<Json::object_t &>();
        if (entries.size() <= kLinearLimit) {
            for (const auto &entry : entries) {
                if (entry.first == key) {
                    return true;
                }
            }
            return false;
        }
        if (frame.seen.empty()) {
            for (const auto &entry : entries) {
                frame.seen.insert(entry.first);
            }
        }
        return frame.seen.contains(key);
    }

    static void add(Frame &frame, std::string key, Json item)
    {
        if (!frame.seen.empty()) {
            frame.seen.insert(key);
        }
        frame.value.get_ref<Json::object_t &>().emplace_back(std::move(key), std::move(item));
    }

    int depth() const { return int(frames.size()); }

    bool atKey() const { return !frames.empty() && frames.back().value.is_object() && frames.back().atKey; }

    void setKey(const std::string &text, bool merge, YAML::anchor_t anchor, const std::string *tag, size_t bytes)
    {
        Frame &frame = frames.back();
        if (!merge && present(frame, text)) {
            throw Unhandled{};
        }
        frame.key = text;
        frame.keyIsMerge = merge;
        frame.atKey = false;
        // An anchored key may come back as a value: kept as the value it would be there.
        if (anchor != 0) {
            remember(anchor, {tag ? scalarOf(*tag, text) : Json(nullptr), 1, qsizetype(bytes), 0});
        }
    }

    void addValue()
    {
        if (depth() > YamlToJson::kMaxDepth) {
            throw Unhandled{};
        }
        ++tally.values;
        checkCaps();
    }

    void addBytes(size_t size)
    {
        tally.bytes += qsizetype(size);
        checkCaps();
    }

    void checkCaps() const
    {
        if (tally.values > maxValues || tally.bytes > maxBytes) {
            throw Unhandled{};
        }
    }

    void remember(YAML::anchor_t anchor, Anchored anchored)
    {
        if (anchors.size() <= anchor) {
            anchors.resize(anchor + 1);
        }
        anchors[anchor] = std::move(anchored);
    }

    void finishLeaf(Json value, YAML::anchor_t anchor, Tally before)
    {
        if (anchor != 0) {
            remember(anchor, {value, tally.values - before.values, tally.bytes - before.bytes, 0});
        }
        attach(std::move(value), 0);
    }

    void open(Json value, YAML::anchor_t anchor)
    {
        if (atKey()) {
            throw Unhandled{};
        }
        const Tally before = tally;
        addValue();
        // An alias of this node inside it would be its own expansion, which the conversion refuses as too deep.
        if (anchor != 0 && anchor < anchors.size()) {
            anchors[anchor].reset();
        }
        Frame frame;
        frame.value = std::move(value);
        frame.anchor = anchor;
        frame.before = before;
        frames.push_back(std::move(frame));
    }

    void close()
    {
        Frame frame = std::move(frames.back());
        frames.pop_back();
        if (frame.merge) {
            // Explicit keys first, then earlier merge sources over later ones.
            std::vector<Json> sources;
            if (frame.merge->is_array()) {
                sources = std::move(frame.merge->get_ref<Json::array_t &>());
            } else {
                sources.push_back(std::move(*frame.merge));
            }
            for (Json &source : sources) {
                if (!source.is_object()) {
                    continue;
                }
                for (auto &[key, item] : source.get_ref<Json::object_t &>()) {
                    if (!present(frame, key)) {
                        add(frame, key, std::move(item));
                    }
                }
            }
        }
        if (frame.anchor != 0) {
            remember(frame.anchor,
                     {frame.value, tally.values - frame.before.values, tally.bytes - frame.before.bytes, frame.height});
        }
        attach(std::move(frame.value), frame.height);
    }

    void attach(Json value, int height)
    {
        if (frames.empty()) {
            root = std::move(value);
            return;
        }
        Frame &parent = frames.back();
        parent.height = std::max(parent.height, height + 1);
        if (parent.value.is_array()) {
            parent.value.push_back(std::move(value));
            return;
        }
        if (parent.keyIsMerge) {
            parent.merge = std::move(value);
        } else {
            add(parent, std::move(parent.key), std::move(value));
        }
        parent.atKey = true;
        parent.keyIsMerge = false;
    }

    qsizetype maxValues;
    qsizetype maxBytes;
    Tally tally;
    std::vector<Frame> frames;
    std::vector<std::optional<Anchored>> anchors;
    Json root;
};

} // namespace

void YamlToJson::refuseIfTooLarge(std::string_view text, qsizetype maxValues, qsizetype maxBytes)
{
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    EventTally tally(maxValues, maxBytes);
    try {
        parser.HandleNextDocument(tally);
    } catch (const YAML::Exception &e) {
        throw FormatException(QString::fromStdString("YAML: " + std::string(e.what())));
    }
}

Json YamlToJson::plainScalar(std::string_view text)
{
    if (oneOf(text, {"", "~", "null", "Null", "NULL"})) {
        return nullptr;
    }
    if (oneOf(text, {"true", "True", "TRUE"})) {
        return true;
    }
    if (oneOf(text, {"false", "False", "FALSE"})) {
        return false;
    }
    if (oneOf(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
        return std::numeric_limits<double>::infinity();
    }
    if (oneOf(text, {"-.inf", "-.Inf", "-.INF"})) {
        return -std::numeric_limits<double>::infinity();
    }
    if (oneOf(text, {".nan", ".NaN", ".NAN"})) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (auto number = numberValue(text)) {
        return *number;
    }
    return Json(std::string(text));
}

Json YamlToJson::convert(const YAML::Node &node, qsizetype maxValues, qsizetype maxBytes)
{
    Sizer(maxValues, maxBytes).refuseIfTooLarge(node);
    Converter converter(maxValues, maxBytes);
    return converter.value(node, 0);
}

YAML::Node YamlToJson::parse(std::string_view text)
{
    if (qsizetype(text.size()) > kCountFirstBytes) {
        refuseIfTooLarge(text);
    }
    try {
        return YAML::Load(std::string(text));
    } catch (const YAML::Exception &e) {
        throw FormatException(QString::fromStdString("YAML: " + std::string(e.what())));
    }
}

std::optional<Json> YamlToJson::convertFromEvents(std::string_view text, qsizetype maxValues, qsizetype maxBytes)
{
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    EventBuilder builder(maxValues, maxBytes);
    try {
        parser.HandleNextDocument(builder);
    } catch (const EventBuilder::Unhandled &) {
        return std::nullopt;
    } catch (const YAML::Exception &) {
        return std::nullopt;
    }
    return builder.take();
}

Json YamlToJson::parseAndConvert(std::string_view text)
{
    // The same refusal as the tree's before any value is built.
    if (qsizetype(text.size()) > kCountFirstBytes) {
        refuseIfTooLarge(text);
    }
    if (std::optional<Json> built = convertFromEvents(text)) {
        return std::move(*built);
    }
    return convert(parse(text));
}

} // namespace vesk
