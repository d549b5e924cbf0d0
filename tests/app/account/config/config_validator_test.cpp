/*
 * Feeds JSON documents to the configuration validator and compares the complete, ordered list of
 * problems it reports. Each case pairs a document with its expected problems as flat texts, and
 * describe brings the real errors into the same form. A document must count as valid exactly when
 * that list is empty.
 */
#include "account/config/config_validator.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

struct ValidatorCase {
    const char *name;
    const char *document;
    // A required field holding the wrong type is expected as missingField, the same as an absent
    // one; invalidType is for sections and list items of the wrong kind. Positions in the field
    // path count from zero.
    QStringList expected; // "field|message|type"
};

QStringList describe(const QList<ValidationError> &errors)
{
    QStringList out;
    // mid(20) cuts off "ValidationErrorType.", which is 20 characters long, and leaves for example
    // missingField. Renaming the enum's text form would shift this cut and break the expectations.
    for (const auto &e : errors)
        out.push_back(e.field + QLatin1Char('|') + e.message + QLatin1Char('|') + toString(e.type).mid(20));
    return out;
}

class ConfigValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(ConfigValidatorTest, ReportsEveryProblemInOrder)
{
    const auto &c = GetParam();
    const ConfigValidator validator;
    const Json doc = Json::parse(c.document);
    // Comparing whole lists makes a missing, an extra and a misplaced problem fail alike.
    EXPECT_EQ(describe(validator.getValidationErrors(doc)), c.expected) << c.name;
    // Checks that the yes-or-no answer agrees with the list for the same document.
    EXPECT_EQ(validator.validateConfiguration(doc), c.expected.isEmpty());
}

// One of these seven sections is enough, even when empty, as the update case shows. A contact
// section is not among them, so a document with nothing else is refused.
const QString rootMessage = QStringLiteral(
    "root|Configuration must contain at least one of: domains, panels, proxy, ws, update, onlineSupport, "
    "subscription|missingField");

// In "panel entry faults" item 1 has a numeric url and no description, giving two problems, while
// item 2 is no object and gives one. Sections are reported in a fixed order, whatever their order
// in the document, and items by position. URL schemes are compared without case, so WSS passes,
// while ftp and http fail with invalidFormat where another scheme is needed. The content of a
// subscription object is not examined: urls may even be 5.
INSTANTIATE_TEST_SUITE_P(
    Documents, ConfigValidatorTest,
    ::testing::Values(
        ValidatorCase{"empty", "{}", {rootMessage}}, ValidatorCase{"only update", R"({"update":{}})", {}},
        ValidatorCase{"only contact", R"({"contact":{}})", {rootMessage}},
        ValidatorCase{"panels as array", R"({"panels":[1,2]})", {"panels|Panels must be a map|invalidType"}},
        ValidatorCase{"panel list not array",
                      R"({"panels":{"vuzuzi":{}}})",
                      {"panels.vuzuzi|Panel list for vuzuzi must be an array|invalidType"}},
        ValidatorCase{"panel entry faults",
                      R"({"panels":{"v":[{"url":"https://a","description":"a"},{"url":5},3]}})",
                      {"panels.v[1].url|Panel item must have a valid url field|missingField",
                       "panels.v[1].description|Panel item must have a valid description field|missingField",
                       "panels.v[2]|Panel item must be an object|invalidType"}},
        ValidatorCase{"proxy needs protocol, ws does not",
                      R"({"proxy":[{"url":"a","description":"b"},{"url":"a","description":"b","protocol":"x"},
                          {"url":"a","description":"b"}],
                          "ws":[{"url":"wss://a","description":"b"}]})",
                      {"proxy[0].protocol|Proxy item must have a valid protocol field|missingField",
                       "proxy[2].protocol|Proxy item must have a valid protocol field|missingField"}},
        ValidatorCase{"service lists",
                      R"({"proxy":{},"ws":["x",{"url":1}]})",
                      {"proxy|proxy must be an array|invalidType", "ws[0]|Service item must be an object|invalidType",
                       "ws[1].url|Service item must have a valid url field|missingField",
                       "ws[1].description|Service item must have a valid description field|missingField"}},
        ValidatorCase{"subscription object is valid whatever it holds", R"({"subscription":{"urls":5}})", {}},
        ValidatorCase{"subscription array",
                      R"({"subscription":[]})",
                      {"subscription|subscription must be an object|invalidType"}},
        ValidatorCase{
            "online support",
            R"({"onlineSupport":[{"url":"u","description":"d","apiBaseUrl":"ftp://h","wsBaseUrl":"WSS://h"},
                          {"url":"u","description":"d","wsBaseUrl":"http://h"}, 7]})",
            {"onlineSupport[0].apiBaseUrl|apiBaseUrl must be a valid HTTP/HTTPS URL|invalidFormat",
             "onlineSupport[1].apiBaseUrl|Online support item must have a valid apiBaseUrl field|missingField",
             "onlineSupport[1].wsBaseUrl|wsBaseUrl must be a valid WebSocket URL|invalidFormat",
             "onlineSupport[2]|Online support item must be an object|invalidType"}},
        ValidatorCase{"online support not a list",
                      R"({"onlineSupport":{}})",
                      {"onlineSupport|onlineSupport must be an array|invalidType"}},
        ValidatorCase{"order: panels, proxy, ws, onlineSupport, subscription",
                      R"({"subscription":1,"onlineSupport":1,"ws":1,"proxy":1,"panels":1})",
                      {"panels|Panels must be a map|invalidType", "proxy|proxy must be an array|invalidType",
                       "ws|ws must be an array|invalidType", "onlineSupport|onlineSupport must be an array|invalidType",
                       "subscription|subscription must be an object|invalidType"}}));

TEST(ConfigValidatorText, TextForms)
{
    // The type appears with its enum name in front, the same prefix that describe removes.
    const ValidationError e{QStringLiteral("proxy[2].url"), QStringLiteral("m"), ValidationErrorType::invalidFormat};
    EXPECT_EQ(
        e.toString(),
        QStringLiteral("ValidationError(field: proxy[2].url, message: m, type: ValidationErrorType.invalidFormat)"));
}

} // namespace
} // namespace vesk::account
