/*
 * Tests records whose JSON reading, JSON writing and text form all come from one table of fields.
 * Two small records, one nested in the other in several ways, cover required, lenient, custom,
 * unwritten and text-only fields. The same damaged values are read strictly, where the first error
 * fails the whole record and names its key path, and inside a salvage, where the damage is
 * recorded and the rest is kept. The last tests cover parsing of broken text, the nesting limit
 * and the names of enumeration values.
 */
#include "nested_json.h"
#include "runtime/json_depth.h"
#include "runtime/json_salvage.h"
#include "runtime/record_fields.h"

#include <gtest/gtest.h>

#include <functional>

// Records and an enumeration of their own namespace, as the areas that describe their wire records will have.
namespace vesk::recordtest {

enum class Shade { pale, deepBlue };
// The first list holds the value names used in the text form, the second the names used in JSON.
// They differ for deepBlue, so a mix-up of the two shows.
VESK_ENUM_TABLE(Shade, {"pale", "deepBlue"}, {"pale", "deep-blue"});

struct Leaf {
    QString id;
    Shade shade = Shade::pale;
    VESK_JSON_RECORD(Leaf)
};

// The initial values matter: they are what a field holds when its key is absent or null, or when
// its damaged content is passed over. Several differ from zero, so a kept default can be told from
// a cleared value.
struct Tree {
    int size = 3;
    std::optional<QString> note;
    QList<Leaf> leaves;
    models::OrderedMap<QString, Leaf> byName;
    std::optional<Leaf> spare;
    Shade mood = Shade::deepBlue;
    Leaf fallback;
    // Stored as "<n> cm" under "height".
    int heightCm = 0;
    QString secret;
    bool busy = false;
    VESK_JSON_RECORD(Tree)
};

namespace {
using record::describe;
using record::field;

constexpr auto leafFields =
    describe("Leaf", field("id", &Leaf::id).required(), field("shade", &Leaf::shade).required());

// An absent or null height reads as empty text and gives 0. Otherwise the suffix is required and
// cut off: "12 cm" becomes "12" and then 12, "tall" fails on the suffix, and "x cm" fails in
// toInt, which resets ok.
int readHeight(const json::Reader &in, std::string_view key)
{
    const QString text = in.text(key);
    if (text.isEmpty())
        return 0;
    bool ok = text.endsWith(QStringLiteral(" cm"));
    const int n = ok ? text.chopped(3).toInt(&ok) : 0;
    if (!ok)
        in.fail(key, QStringLiteral("expected a height such as \"12 cm\""));
    return n;
}

// The order here is the order of the keys in the JSON and of the members in the text form. Where a
// third argument is given, it is the member name for the text form, as the key differs from it:
// "by-name" in JSON, byName in text. Errors use the key.
constexpr auto treeFields = describe(
    "Tree", field("size", &Tree::size), field("note", &Tree::note), field("leaves", &Tree::leaves),
    field("by-name", &Tree::byName, "byName"), field("spare", &Tree::spare), field("mood", &Tree::mood).lenient(),
    field("fallback", &Tree::fallback).lenient(),
    field("height", &Tree::heightCm, "heightCm").readWith(readHeight).writeWith([](const int &cm) {
        return Json(QString::number(cm).toStdString() + " cm");
    }),
    field("secret", &Tree::secret).notWritten().textWith([](const QString &) { return QStringLiteral("***"); }),
    record::textOnly("busy", &Tree::busy));
} // namespace

// Placed between the two unnamed namespaces, because members of a class can only be defined in a
// namespace that encloses it.
VESK_DEFINE_JSON_RECORD(Leaf, leafFields)
VESK_DEFINE_JSON_RECORD(Tree, treeFields)

namespace {

TEST(RecordFields, ErrorsNameTheKeyPathOfNestedValues)
{
    // Each path is built from JSON keys and list indexes, down to the value at fault. A missing
    // shade gets a message with the supported names, unlike a missing id. The value 3e10 is a
    // valid number but exceeds the range of an int.
    const struct {
        const char *json;
        const char *error;
    } cases[] = {
        {R"({"leaves":[{"id":"a","shade":"pale"},{"shade":"pale"}]})", "leaves[1].id: missing required value"},
        {R"({"by-name":{"x":{"id":"x"}}})",
         "by-name.x.shade: A value must be provided. Supported values: pale, deep-blue"},
        {R"({"spare":{"id":"s","shade":"deepBlue"}})",
         "spare.shade: `deepBlue` is not one of the supported values: pale, deep-blue"},
        {R"({"spare":[]})", "spare: expected object"},
        {R"({"leaves":{}})", "leaves: expected array"},
        {R"({"by-name":[]})", "by-name: expected object"},
        {R"({"size":"3"})", "size: expected number"},
        {R"({"size":3e10})", "size: number out of range"},
        {R"({"note":false})", "note: expected string"},
        {R"({"mood":1})", "mood: expected string"},
        {R"({"fallback":"x"})", "fallback: expected object"},
        {R"({"height":"tall"})", "height: expected a height such as \"12 cm\""},
        {R"([])", "expected object"},
    };
    for (const auto &c : cases) {
        auto r = Tree::fromJson(Json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error(), QString::fromUtf8(c.error)) << c.json;
    }
    // The name passed for the document is put in front of the path.
    EXPECT_EQ(json::read<Tree>(Json::parse(R"({"leaves":[{}]})"), QStringLiteral("doc")).error(),
              QStringLiteral("doc.leaves[0].id: missing required value"));
}

TEST(RecordFields, WritesKeysInTableOrderAndReadsBack)
{
    Tree t;
    t.size = 7;
    t.note = QStringLiteral("n");
    t.leaves = {{QStringLiteral("a"), Shade::deepBlue}};
    // "z" goes in before "b" and has to come out first: the map keeps the order of insertion and
    // does not sort.
    t.byName.insert(QStringLiteral("z"), {QStringLiteral("z"), Shade::pale});
    t.byName.insert(QStringLiteral("b"), {QStringLiteral("b"), Shade::pale});
    t.heightCm = 12;
    t.secret = QStringLiteral("hunter2");
    // An empty optional is written as null, while the secret and the text-only busy leave no key
    // at all.
    EXPECT_EQ(json::dump(t.toJson()),
              R"({"size":7,"note":"n","leaves":[{"id":"a","shade":"deep-blue"}],)"
              R"("by-name":{"z":{"id":"z","shade":"pale"},"b":{"id":"b","shade":"pale"}},"spare":null,)"
              R"("mood":"deep-blue","fallback":{"id":"","shade":"pale"},"height":"12 cm"})");

    // The secret is never written, so it does not come back.
    auto back = Tree::fromJson(t.toJson());
    ASSERT_TRUE(back) << back.error().toStdString();
    // The copy read back has an empty secret, so it is cleared here before the two are compared.
    t.secret.clear();
    EXPECT_EQ(*back, t);
    // Absent and null keys keep the defaults.
    EXPECT_EQ(Tree::fromJson(Json::parse(R"({"size":null,"note":null})")).value(), Tree{});
}

TEST(RecordFields, LenientFieldsKeepTheirDefaultWhenTheContentIsDamaged)
{
    // The bad id costs the whole fallback, which returns to its default as a unit. Neither field
    // fails the read, although no salvage is active.
    auto r = Tree::fromJson(Json::parse(R"({"mood":"grey","fallback":{"id":1}})"));
    ASSERT_TRUE(r) << r.error().toStdString();
    EXPECT_EQ(r->mood, Shade::deepBlue);
    EXPECT_EQ(r->fallback, Leaf{});
    // Lenient does not mean ignored: a good value still replaces the default.
    EXPECT_EQ(Tree::fromJson(Json::parse(R"({"mood":"pale"})"))->mood, Shade::pale);
}

TEST(RecordFields, TextFormUsesMemberNamesAndCustomTexts)
{
    Tree t;
    t.leaves = {{QStringLiteral("a"), Shade::deepBlue}};
    t.secret = QStringLiteral("hunter2");
    t.busy = true;
    // Custom JSON writers play no part here: the height appears as the plain number under its
    // member name, not as "0 cm". The secret shows only its mask.
    EXPECT_EQ(t.toString(), QStringLiteral("Tree(size: 3, note: null, leaves: [Leaf(id: a, shade: Shade.deepBlue)], "
                                           "byName: {}, spare: null, mood: Shade.deepBlue, fallback: Leaf(id: , "
                                           "shade: Shade.pale), heightCm: 0, secret: ***, busy: true)"));
}

// A JSON value in a record's text form is written out as JSON up to the nesting limit; one nested deeper is named
// instead, since writing it out would recurse once per level and a diagnostic must never take the client down.
TEST(RecordFields, TextFormOfJsonValuesStopsAtTheNestingLimit)
{
    const auto nested = test::arraysAround7;
    const QString tooDeep = QStringLiteral("<nested deeper than %1 levels>").arg(json::maxDepth);
    struct Case {
        const char *what;
        Json value;
        QString text;
    };
    // The deep values are built in place inside the array, since copying one would recurse once
    // per level.
    const Case cases[] = {
        {"a text", "a", QStringLiteral(R"("a")")},
        {"an object", Json::parse(R"({"b":[1,null,true]})"), QStringLiteral(R"({"b":[1,null,true]})")},
        {"at the limit", nested(json::maxDepth), QString(json::maxDepth, u'[') + u'7' + QString(json::maxDepth, u']')},
        {"one past the limit", nested(json::maxDepth + 1), tooDeep},
        {"100,000 deep", nested(100'000), tooDeep},
    };
    // By reference for the same reason: a copy of the last case would recurse 100,000 levels.
    for (const Case &c : cases) {
        EXPECT_EQ(record::textOf(c.value), c.text) << c.what;
    }
}

// Each damage costs the value it is in: a field keeps its default, a list or map loses the element, and a record
// without a required value is lost as a whole from where it sits. The rest reads as the strict reader reads it.
TEST(RecordFields, SalvagingReadKeepsWhatReadsAndRecordsWhatDidNot)
{
    const Leaf a{QStringLiteral("a"), Shade::pale};
    const Leaf b{QStringLiteral("b"), Shade::deepBlue};
    // The keys "mood" and "fallback" are left out, so both keep their defaults in every case.
    const QString whole =
        QStringLiteral(R"({"size":5,"note":"n","leaves":[{"id":"a","shade":"pale"},{"id":"b","shade":"deep-blue"}],)"
                       R"("by-name":{"a":{"id":"a","shade":"pale"}},"spare":{"id":"b","shade":"deep-blue"},)"
                       R"("height":"12 cm"})");
    Tree intact;
    intact.size = 5;
    intact.note = QStringLiteral("n");
    intact.leaves = {a, b};
    intact.byName.insert(QStringLiteral("a"), a);
    intact.spare = b;
    intact.heightCm = 12;
    // Each case swaps one piece of the intact text, and expect applies the matching loss to a copy
    // of the intact record. The replacement hits every occurrence, so the piece must be unique:
    // the trailing ",{" picks the leaf in the list and not the equal one under "by-name", and "],"
    // does the same for the leaf that "spare" repeats.
    const struct Case {
        const char *replace;
        const char *with;
        std::function<void(Tree &)> expect;
        const char *lost;
    } cases[] = {
        {R"("size":5)", R"("size":"5")", [](Tree &t) { t.size = 3; }, "size: expected number"},
        {R"("size":5)", R"("size":3e10)", [](Tree &t) { t.size = 3; }, "size: number out of range"},
        {R"("note":"n")", R"("note":{"x":1})", [](Tree &t) { t.note.reset(); }, "note: expected string"},
        {R"({"id":"a","shade":"pale"},{)", R"({"id":7,"shade":"pale"},{)", [&](Tree &t) { t.leaves = {b}; },
         "leaves[0].id: expected string"},
        {R"({"id":"b","shade":"deep-blue"}],)", R"({"shade":"deep-blue"}],)", [&](Tree &t) { t.leaves = {a}; },
         "leaves[1].id: missing required value"},
        {R"("spare":{"id":"b","shade":"deep-blue"})", R"("spare":{"id":"b","shade":"blue"})",
         [](Tree &t) { t.spare.reset(); }, "spare.shade: `blue` is not one of the supported values: pale, deep-blue"},
        {R"("height":"12 cm")", R"("height":"tall")", [](Tree &t) { t.heightCm = 0; },
         "height: expected a height such as \"12 cm\""},
    };
    for (const Case &c : cases) {
        QString text = whole;
        text.replace(QString::fromUtf8(c.replace), QString::fromUtf8(c.with));
        const Json document = json::parseWhatReads(text.toUtf8());
        // This has to come before the salvage is created. The salvage works by merely being in
        // scope, and with it the same call succeeds.
        ASSERT_FALSE(Tree::fromJson(document)) << text.toStdString();
        json::Salvage salvage;
        auto read = Tree::fromJson(document);
        ASSERT_TRUE(read) << text.toStdString();
        Tree expected = intact;
        c.expect(expected);
        EXPECT_EQ(*read, expected) << text.toStdString();
        // One damaged value gives one loss, even where a whole list element or optional record
        // goes with it.
        ASSERT_EQ(salvage.losses().size(), 1) << text.toStdString();
        EXPECT_EQ(salvage.losses().first().text(), QString::fromUtf8(c.lost));
    }
    {
        // A map entry that does not read is dropped with its key; the others stay.
        json::Salvage salvage;
        const auto read = Tree::fromJson(Json::parse(R"({"by-name":{"a":{"id":"a","shade":"pale"},"z":5}})"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->byName.size(), 1);
        EXPECT_TRUE(read->byName.contains(QStringLiteral("a")));
        EXPECT_EQ(salvage.losses().first().text(), QStringLiteral("by-name.z: expected object"));
    }
    // Outside a salvage the reader is as strict as before.
    EXPECT_FALSE(Tree::fromJson(Json::parse(R"({"size":"5"})")));
    // A document that is no object at all has nothing to salvage.
    json::Salvage salvage;
    EXPECT_FALSE(Tree::fromJson(Json::parse("[]")));
}

TEST(RecordFields, ParsingWhatReadsOfADamagedText)
{
    // Reading stops at the first fault in the syntax, so one loss can stand for everything after
    // it: behind 1e500 the intact "c" is gone too. What was complete before that point stays, such
    // as the literal true in an object that was never closed. If nothing could be read the result
    // is null.
    const struct Case {
        const char *what;
        QByteArray text;
        Json expected;
        qsizetype losses;
    } cases[] = {
        {"whole", R"({"a":[1,2],"b":"x"})", Json::parse(R"({"a":[1,2],"b":"x"})"), 0},
        {"cut inside a text", R"({"a":[1,2],"b":"x)", Json::parse(R"({"a":[1,2]})"), 1},
        {"cut inside an array", R"({"a":[1,"two",)", Json::parse(R"({"a":[1,"two"]})"), 1},
        // The last number may be a longer one cut short: it is left out.
        {"cut after a number", R"({"a":[1,2],"b":12)", Json::parse(R"({"a":[1,2]})"), 1},
        {"cut after a literal", R"({"a":true)", Json::parse(R"({"a":true})"), 1},
        {"stray text after a value", R"({"a":1}} x)", Json::parse(R"({"a":1})"), 1},
        {"a number too large", R"({"a":1,"b":1e500,"c":2})", Json::parse(R"({"a":1})"), 1},
        {"not JSON", "config", Json(nullptr), 1},
        {"empty", "", Json(nullptr), 1},
        {"a number alone", "5", Json(5), 0},
    };
    for (const Case &c : cases) {
        QList<json::Loss> losses;
        EXPECT_EQ(json::parseWhatReads(c.text, &losses), c.expected) << c.what;
        EXPECT_EQ(losses.size(), c.losses) << c.what;
    }

    // What nests past the limit is left out (the arrays around it up to the limit stay), its siblings and what
    // follows it are kept.
    std::string text = R"({"a":1,"deep":)";
    // The document object is the first level, so these arrays pass the limit by 51.
    text += std::string(json::maxDepth + 50, '[') + "7" + std::string(json::maxDepth + 50, ']');
    // The levels add up to the limit: one for the object, one for the outer array and maxDepth - 2
    // for the arrays inside it.
    text += R"(,"b":[)" + std::string(json::maxDepth - 2, '[') + std::string(json::maxDepth - 2, ']') + R"(],"c":2})";
    QList<json::Loss> losses;
    const Json read = json::parseWhatReads(QByteArrayView(text.data(), qsizetype(text.size())), &losses);
    EXPECT_EQ(read.at("a"), 1);
    EXPECT_EQ(read.at("c"), 2);
    EXPECT_FALSE(json::nestedDeeperThan(read, json::maxDepth));
    // "b" is exactly at the limit and stays.
    EXPECT_TRUE(json::nestedDeeperThan(read.at("b"), json::maxDepth - 2));
    ASSERT_EQ(losses.size(), 1);
    // The path gains one [0] for each array entered on the way down, so only its beginning is
    // compared.
    EXPECT_TRUE(losses.first().path.startsWith(QStringLiteral("deep[0][0]"))) << losses.first().text().toStdString();
    EXPECT_TRUE(losses.first().reason.contains(QStringLiteral("nested deeper"))) << losses.first().text().toStdString();
}

TEST(RecordFields, EnumerationTableOutsideTheModels)
{
    EXPECT_EQ(models::toString(Shade::deepBlue), QStringLiteral("Shade.deepBlue"));
    EXPECT_EQ(models::toJsonName(Shade::deepBlue), QStringLiteral("deep-blue"));
    // Each lookup accepts only its own kind of name. The value name deepBlue is unknown as a JSON
    // name, which is also why the strict reader refuses it in a document.
    EXPECT_EQ(models::fromJsonName<Shade>(u"deep-blue"), Shade::deepBlue);
    EXPECT_EQ(models::fromJsonName<Shade>(u"deepBlue"), std::nullopt);
    EXPECT_EQ(models::fromValueName<Shade>(u"deepBlue"), Shade::deepBlue);
    EXPECT_EQ(models::enumValues<Shade>(), (std::array{Shade::pale, Shade::deepBlue}));
}

} // namespace
} // namespace vesk::recordtest
