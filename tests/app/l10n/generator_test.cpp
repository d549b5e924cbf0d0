// Runs the catalog generator on a small catalog of its own: every slip in our texts must stop the build with a
// message that names the key, and a refused run writes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A null text marks a gap in that locale. A simple entry has null for m and params, unlike a
// template.
json simple(const char *key, json texts)
{
    return {{"key", key},     {"kind", "simple"},  {"m", nullptr},
            {"member", true}, {"params", nullptr}, {"text", std::move(texts)}};
}

// The one parameter has index 0, so the texts refer to it as {0}; a translation that drops {0} is
// refused.
json daysTemplate(const char *key, const char *m, json texts)
{
    return {{"key", key},
            {"kind", "template"},
            {"m", m},
            {"member", true},
            {"params", json::array({{{"index", 0}, {"name", "days"}, {"type", "integer"}}})},
            {"text", std::move(texts)}};
}

// Keys in UTF-16 order, as the delivered catalog has them; the Japanese and Russian gaps are ours to fill.
json smallCatalog()
{
    // The gaps are ja and ru for "ago" and "help", and ru for "save". "subscriptionValidDetail"
    // has all four texts, but its Russian one is faulty and has to be overridden from
    // texts.ru.json.
    return {{"keys",
             json::array({
                 simple("ago", {{"zh_CN", "前"}, {"en", " ago"}, {"ja", nullptr}, {"ru", nullptr}}),
                 daysTemplate("daysAgo", "m0",
                              {{"zh_CN", "{0}天前"}, {"en", "{0} d ago"}, {"ja", "{0}日前"}, {"ru", "{0} дн назад"}}),
                 simple("help", {{"zh_CN", "一\n  二"}, {"en", "One\n  two"}, {"ja", nullptr}, {"ru", nullptr}}),
                 simple("save", {{"zh_CN", "保存"}, {"en", "Save"}, {"ja", "保存"}, {"ru", nullptr}}),
                 daysTemplate("subscriptionValidDetail", "m1",
                              {{"zh_CN", "订阅将在 {0} 天后过期"},
                               {"en", "Subscription will expire in {0} days"},
                               {"ja", "サブスクリプションは{0}日後に期限切れになります"},
                               {"ru", "Подписка истёк через {0} дней"}}),
             })}};
}

// Fills the two Japanese gaps. "ago" equals the Chinese text on purpose, while "help" has to
// differ from it and keep its two lines and the two-blank indent.
const json goodJa = {{"ago", {{"ja", "前"}}}, {"help", {{"ja", "ひとつ\n  ふたつ"}}}};
// Fills the three Russian gaps and mends the faulty text. " назад" keeps the leading blank of the
// English " ago".
const json goodRu = {{"ago", {{"ru", " назад"}}},
                     {"help", {{"ru", "Раз\n  два"}}},
                     {"save", {{"ru", "Сохранить"}}},
                     {"subscriptionValidDetail", {{"ru", "Подписка истекает через {0} дней"}}}};

// One row of a test table. A null ja or ru means that its file is not written and its locale is
// not asked for.
struct Probe {
    // Names the row in failure messages.
    const char *what = "";
    json ja;                   // texts.ja.json, built whenever present
    json ru;                   // texts.ru.json, built whenever present
    std::string expectedError; // empty: the run succeeds
};

// Takes the base by value, so goodJa and goodRu stay unchanged for the other probes. A key not yet
// in the base is added, which is how the "helpp" probe gets its unknown key.
json with(json base, const char *key, const char *locale, json text)
{
    base[key][locale] = std::move(text);
    return base;
}

// What one run of the generator answered.
struct GeneratorRun {
    // Stays -1 when the interpreter gave no answer for this run.
    int exitCode = -1;
    std::string errors;
    // Bare file names from the two output folders, without their paths.
    QStringList written;
};

// One interpreter runs every probe: starting Python costs more than the probes themselves.
const char *driver = R"(
import contextlib, io, json, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import generate_l10n
results = []
for args in json.load(sys.stdin):
    errors = io.StringIO()
    with contextlib.redirect_stderr(errors):
        code = generate_l10n.main(args)
    results.append({"code": code, "errors": errors.getvalue()})
json.dump(results, sys.stdout)
)";

// Call generate once per test: folders are numbered from 0, so a second call would find the output
// of the first and count it as written. Each test gets a new fixture and with it a new temporary
// folder.
class CatalogGenerator : public ::testing::Test {
protected:
    // Lays out each probe's files in a folder of its own and runs the generator on all of them; a raw text
    // stands for texts.ja.json where one is given.
    std::vector<GeneratorRun> generate(const std::vector<Probe> &probes, const std::vector<std::string> &rawJa = {})
    {
        // The test needs VESK_SOURCE_DIR to point at the source tree. The trailing slash lets the
        // template's name be appended directly.
        const QString source = qEnvironmentVariable("VESK_SOURCE_DIR") + "/app/l10n/";
        json runs = json::array();
        std::vector<QString> outs;
        // The longer list decides, so a raw text without a probe still gets its run, with an empty
        // Probe.
        const size_t count = std::max(probes.size(), rawJa.size());
        for (size_t i = 0; i < count; ++i) {
            const QString folder = dir.filePath(QString::number(i));
            QDir().mkpath(folder);
            // Returns the full path, so a file can be written in the same expression that lists it
            // as an argument.
            const auto write = [&](const QString &name, const std::string &content) {
                QFile file(folder + "/" + name);
                // An ASSERT would not compile here, since it returns nothing and the lambda
                // returns a string.
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(content.data(), static_cast<qint64>(content.size()));
                return file.fileName().toStdString();
            };
            const Probe probe = i < probes.size() ? probes[i] : Probe{};
            // texts.json and the locales zh_CN and en are part of every run; ja and ru join
            // together with their files below, so that files and locales stay in step.
            json texts = json::array({write("texts.json", "{}")});
            json locales = json::array({"zh_CN", "en"});
            // A raw text wins over the probe's own Japanese, and may be broken JSON because it is
            // written as it stands.
            if (i < rawJa.size() || !probe.ja.is_null()) {
                texts.push_back(write("texts.ja.json", i < rawJa.size() ? rawJa[i] : probe.ja.dump()));
                locales.push_back("ja");
            }
            if (!probe.ru.is_null()) {
                texts.push_back(write("texts.ru.json", probe.ru.dump()));
                locales.push_back("ru");
            }
            outs.push_back(folder + "/out");
            // Building the list also writes catalog.json. "--texts" comes last because its values
            // are appended right after it, followed by "--locales" and its values.
            json args = {"--catalog",
                         write("catalog.json", smallCatalog().dump()),
                         "--header-template",
                         (source + "app_localizations.h.in").toStdString(),
                         "--out-dir",
                         outs.back().toStdString(),
                         "--texts"};
            args.insert(args.end(), texts.begin(), texts.end());
            args.push_back("--locales");
            args.insert(args.end(), locales.begin(), locales.end());
            runs.push_back(args);
        }

        QProcess python;
        // With -c, the first argument after the script is sys.argv[1]; the driver puts that folder
        // on the module path to import the generator from it.
        python.start(QStandardPaths::findExecutable("python3"), {"-c", driver, source});
        python.write(QByteArray::fromStdString(runs.dump()));
        // The driver reads its input to the end, so without this it would wait until the timeout
        // below.
        python.closeWriteChannel();
        EXPECT_TRUE(python.waitForFinished(60000));
        const QByteArray failure = python.readAllStandardError();
        EXPECT_EQ(python.exitCode(), 0) << failure.toStdString();
        // Without exceptions, unreadable output becomes a discarded value that is no array, and
        // the runs below keep exit code -1.
        const auto answers = json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
        std::vector<GeneratorRun> results;
        // The driver answers in the order of the runs, so index i joins an answer with its folder
        // in outs.
        for (size_t i = 0; i < count; ++i) {
            GeneratorRun run;
            if (answers.is_array() && i < answers.size()) {
                run.exitCode = answers[i].at("code").get<int>();
                run.errors = answers[i].at("errors").get<std::string>();
            }
            // A folder that does not exist lists as empty, so a run refused before creating any
            // output counts as nothing written.
            for (const auto *sub : {"common", "l10n/messages"}) {
                run.written += QDir(outs[i] + "/" + sub).entryList(QDir::Files);
            }
            results.push_back(run);
        }
        return results;
    }

    QTemporaryDir dir;
};

// Each failing row changes one thing in texts that otherwise pass, so the expected message can be
// traced to that slip. Rows with a null third field build without Russian.
TEST_F(CatalogGenerator, SlipsInOurTextsStopTheBuild)
{
    // The number in "shaped otherwise" is the line count of the given text: "ひとつ ふたつ" has 1 line,
    // and "ひとつ\nふたつ" has 2 but lacks the indent. Replacing daysAgo/ja is refused, whereas goodRu
    // may replace the faulty subscriptionValidDetail/ru.
    const Probe probes[] = {
        {"complete texts", goodJa, goodRu, ""},
        {"a Japanese text missing", json{{"ago", {{"ja", "前"}}}}, nullptr, "catalog ja lacks a text for 'help'"},
        {"Japanese copied from Chinese", with(goodJa, "help", "ja", "一\n  二"), nullptr,
         "help/ja reads exactly as the Chinese text"},
        {"Japanese that must read as Chinese", with(goodJa, "ago", "ja", "まえ"), nullptr,
         "ago/ja must read exactly as the Chinese text"},
        {"a given text replaced", with(goodJa, "daysAgo", "ja", "{0} 日前"), nullptr,
         "texts.ja.json: daysAgo/ja would replace a text the catalog gives"},
        {"the faulty Russian text kept", goodJa,
         with(goodRu, "subscriptionValidDetail", "ru", "Подписка истёк через {0} дней"),
         "subscriptionValidDetail/ru keeps the catalog's faulty text"},
        {"the mended Russian text loses its placeholder", goodJa,
         with(goodRu, "subscriptionValidDetail", "ru", "Подписка"),
         "template subscriptionValidDetail/ru has placeholders"},
        {"Russian left in English", goodJa, with(goodRu, "save", "ru", "Save"),
         "save/ru reads exactly as the English or Chinese text"},
        {"a line joined", with(goodJa, "help", "ja", "ひとつ ふたつ"), nullptr,
         "help/ja has 1 line(s) shaped otherwise"},
        {"a continuation lost its indent", with(goodJa, "help", "ja", "ひとつ\nふたつ"), nullptr,
         "help/ja has 2 line(s) shaped otherwise"},
        {"a blank the reader needs dropped", goodJa, with(goodRu, "ago", "ru", "назад"), "ago/ru begins or ends"},
        {"a blank too many", with(goodJa, "help", "ja", "ひとつ\n  ふたつ "), nullptr, "help/ja begins or ends"},
        {"a text that is no text", with(goodJa, "help", "ja", 7), nullptr, "help/ja is not a text"},
        {"a key the catalog lacks", with(goodJa, "helpp", "ja", "x"), nullptr, "'helpp' is no key of the catalog"},
    };
    const std::vector<Probe> table(std::begin(probes), std::end(probes));
    const auto runs = generate(table);
    // Both lists are indexed together below, so a length mismatch has to end the test.
    ASSERT_EQ(runs.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto &probe = table[i];
        const auto &run = runs[i];
        if (probe.expectedError.empty()) {
            EXPECT_EQ(run.exitCode, 0) << probe.what << ": " << run.errors;
            EXPECT_TRUE(run.written.contains("messages_ja.cpp") && run.written.contains("messages_ru.cpp"))
                << probe.what;
        } else {
            EXPECT_NE(run.exitCode, 0) << probe.what;
            // Looks for a part of the output, so the wording around the expected message is free
            // to change.
            EXPECT_NE(run.errors.find(probe.expectedError), std::string::npos) << probe.what << ": " << run.errors;
            EXPECT_TRUE(run.written.isEmpty()) << probe.what;
        }
    }
}

// Four runs, one per raw Japanese text. They differ in why they fail, but all must exit with an
// error and leave no output.
TEST_F(CatalogGenerator, OneTextFromOneFileAndBrokenFilesAreRefused)
{
    // texts.json is empty in these runs, so the same key in Japanese from two files needs a second file: the
    // Russian file carrying a Japanese text stands in for it.
    json ru = goodRu;
    // goodJa already gives help/ja, so this second text makes a duplicate across two files.
    ru["help"]["ja"] = "みっつ";
    // The first run's Japanese file is sound; the others are broken: cut short, a list, a text for a locale map.
    const std::vector<std::string> japanese{goodJa.dump(), "{\"ago\": {\"ja\": \"前\"", "[]", "{\"ago\": \"前\"}"};
    // The first probe brings the Russian file with the duplicate. The resize adds empty probes for
    // the other three runs, which therefore build without Russian.
    std::vector<Probe> probes{{"twice", goodJa, ru, ""}};
    probes.resize(japanese.size());
    const auto runs = generate(probes, japanese);
    ASSERT_EQ(runs.size(), japanese.size());
    // texts.ja.json is passed ahead of texts.ru.json, so it counts as the first source.
    EXPECT_NE(runs[0].errors.find("help/ja is given again (first in texts.ja.json)"), std::string::npos)
        << runs[0].errors;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_NE(runs[i].exitCode, 0) << japanese[i];
        EXPECT_TRUE(runs[i].written.isEmpty()) << japanese[i];
    }
}

} // namespace
