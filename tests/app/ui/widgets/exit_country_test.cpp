/*
 * Tests the label that names the exit country, from plain functions up to the QML item. Fixed
 * inputs check the names, flags, texts and the choice between the hidden, probing and ready
 * phases. A later case joins a DetectionState with stubbed hooks to the label's model and changes
 * the connection and the lookup answer by hand. The last two cases run without a root
 * ProviderContainer and with one, the latter loading the label from QML and failing on warnings.
 */
#include "ui/widgets/exit_country.h"

#include "state/detection_state.h"
#include "state/global_state.h"
#include "state/provider_container.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QQmlComponent>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using models::ExitCountryPhase;
using models::NetworkDetectionState;

QString flag(const char *a, const char *b)
{
    return flagEmojiForCountryCode(QString::fromLatin1(a) + QString::fromLatin1(b));
}

TEST(ExitCountry, CountryTable)
{
    struct Row {
        const char *code;
        const char16_t *zh;
        const char16_t *en;
        const char16_t *ja;
        const char16_t *ru;
    };
    const Row rows[] = {
        {"HK", u"香港", u"Hong Kong", u"香港", u"Гонконг"},
        {"JP", u"日本", u"Japan", u"日本", u"Япония"},
        {"KR", u"韩国", u"South Korea", u"韓国", u"Южная Корея"},
        {"US", u"美国", u"United States", u"アメリカ", u"США"},
        {"GB", u"英国", u"United Kingdom", u"イギリス", u"Великобритания"},
        {"AE", u"阿联酋", u"UAE", u"アラブ首長国連邦", u"ОАЭ"},
        {"KZ", u"哈萨克斯坦", u"Kazakhstan", u"カザフスタン", u"Казахстан"},
    };
    for (const auto &row : rows) {
        const QString code = QString::fromLatin1(row.code);
        EXPECT_EQ(countryNameForCode(code, "zh"), QString::fromUtf16(row.zh)) << row.code;
        // The languages are asked with different spellings of the code, so lower case and a
        // leading blank must be accepted as well: "KR", "kr" and " KR" name the same country.
        EXPECT_EQ(countryNameForCode(code.toLower(), "en"), QString::fromUtf16(row.en)) << row.code;
        EXPECT_EQ(countryNameForCode(u' ' + code, "ja"), QString::fromUtf16(row.ja)) << row.code;
        EXPECT_EQ(countryNameForCode(code, "ru"), QString::fromUtf16(row.ru)) << row.code;
        // The table has no German column, so the English name is the fallback.
        EXPECT_EQ(countryNameForCode(code, "de"), QString::fromUtf16(row.en)) << row.code;
    }
    int known = 0;
    // Tries the 676 pairs from AA to ZZ, so adding or dropping a country changes the count and
    // fails the test until the figure below is updated.
    for (char a = 'A'; a <= 'Z'; ++a) {
        for (char b = 'A'; b <= 'Z'; ++b) {
            const char code[] = {a, b, 0};
            known += countryNames(QString::fromLatin1(code)).has_value() ? 1 : 0;
        }
    }
    EXPECT_EQ(known, 40);
    // NO has no entry in the table, so the code itself comes back, trimmed and in upper case.
    EXPECT_EQ(countryNameForCode(" no ", "zh"), QStringLiteral("NO"));
}

TEST(ExitCountry, FlagsAndLabels)
{
    // A flag is two regional indicator symbols, counted from U+1F1E6 for A. J is 9 letters on and
    // gives U+1F1EF, P is 15 on and gives U+1F1F5.
    EXPECT_EQ(flagEmojiForCountryCode("jp"), QString::fromUcs4(U"\U0001F1EF\U0001F1F5"));
    EXPECT_EQ(flag("A", "A"), QString::fromUcs4(U"\U0001F1E6\U0001F1E6"));
    // Besides wrong lengths and digits, "ÄB" is two characters once decoded, so a length check
    // alone would let it through; only A to Z may pass.
    for (const char *bad : {"", "J", "JPN", "J1", "1P", "ÄB", "J P"}) {
        EXPECT_TRUE(flagEmojiForCountryCode(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    EXPECT_EQ(exitCountryLabel("jp", "ja"), QString::fromUcs4(U"\U0001F1EF\U0001F1F5") + QStringLiteral(" 日本"));
    // A flag needs just two letters, not a table entry, so an unlisted country shows its flag and
    // code. "XYZ" has no flag and therefore no label.
    EXPECT_EQ(exitCountryLabel("no", "en"), QString::fromUcs4(U"\U0001F1F3\U0001F1F4") + QStringLiteral(" NO"));
    EXPECT_EQ(exitCountryLabel("XYZ", "en"), QString());
}

TEST(ExitCountry, Phase)
{
    const IpInfo jp{QStringLiteral("1.2.3.4"), QStringLiteral("JP")};
    const IpInfo bad{QStringLiteral("1.2.3.4"), QStringLiteral("J1")};
    struct Case {
        bool connected;
        NetworkDetectionState state;
        // Tells whether the answer held in the state was found while connected. The same JP answer
        // is ready with true and still probing with false.
        bool foundWhileConnected;
        ExitCountryPhase phase;
    };
    // Being disconnected hides even a good answer. While connected, an answer also needs a code
    // that yields a flag, which J1 does not. With no answer, the state's second flag decides
    // between probing and hidden.
    const Case cases[] = {
        {false, {false, false, jp}, true, ExitCountryPhase::hidden},
        {true, {false, false, jp}, true, ExitCountryPhase::ready},
        {true, {false, false, bad}, true, ExitCountryPhase::hidden},
        // Just connected: the disconnected lookup's answer is still shown until the new one arrives.
        {true, {false, false, jp}, false, ExitCountryPhase::probing},
        {true, {true, true, std::nullopt}, false, ExitCountryPhase::probing},
        {true, {true, false, std::nullopt}, false, ExitCountryPhase::hidden},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exitCountryPhase(c.connected, c.state, c.foundWhileConnected), c.phase)
            << c.state.toString().toStdString();
    }
}

TEST(ExitCountry, TextOfEachPhase)
{
    // The caller supplies the wording: a fixed text for probing and a function that wraps the
    // finished label for ready.
    const ExitCountryTexts texts{QStringLiteral("Checking exit…"),
                                 [](const QString &label) { return QStringLiteral("Exit ") + label; }};
    const NetworkDetectionState jp{false, false, IpInfo{QStringLiteral("1.2.3.4"), QStringLiteral("jp")}};
    // The same state with a good answer goes into all three calls, so the phase alone decides
    // whether the country is shown.
    EXPECT_EQ(exitCountryText(ExitCountryPhase::hidden, jp, "en", texts), QString());
    EXPECT_EQ(exitCountryText(ExitCountryPhase::probing, jp, "en", texts), QStringLiteral("Checking exit…"));
    EXPECT_EQ(exitCountryText(ExitCountryPhase::ready, jp, "ja", texts),
              QStringLiteral("Exit ") + QString::fromUcs4(U"\U0001F1EF\U0001F1F5") + QStringLiteral(" 日本"));
    // Only the part before the underscore counts, so a locale name such as zh_CN finds the zh
    // names.
    EXPECT_EQ(languageCodeOf("zh_CN"), QStringLiteral("zh"));
    EXPECT_EQ(languageCodeOf("ja"), QStringLiteral("ja"));
    EXPECT_EQ(languageCodeOf(""), QString());
}

// The label's model follows the connected state and the detection: probing right after connecting (the
// disconnected lookup's answer is still there), ready once the connected lookup answered.
TEST(ExitCountry, ModelFollowsConnectionAndDetection)
{
    test::VirtualClock clock;
    // The lambdas below read these locals by reference, so they are declared before the detection
    // and the model and outlive both. Changing one changes what the next check or refresh sees.
    bool connected = false;
    IpInfo answer{QStringLiteral("1.2.3.4"), QStringLiteral("JP")};
    DetectionState::Hooks hooks;
    hooks.isInit = [] { return true; };
    hooks.connected = [&] { return connected; };
    hooks.lookup = [&](CancelToken &) -> Task<models::Result<IpInfo>> {
        co_return models::Result<IpInfo>::success(answer);
    };
    DetectionState detection(hooks);
    ExitCountryLabelModel model(detection, [&] { return connected; });
    EXPECT_EQ(model.phase(), ExitCountryPhase::hidden);
    EXPECT_TRUE(model.text().isEmpty());

    test::await(detection.check(), &clock);
    EXPECT_EQ(model.phase(), ExitCountryPhase::hidden) << "disconnected";

    connected = true;
    // The flag is a plain local that signals nothing, so the model has to be told to read it
    // again.
    model.refresh();
    EXPECT_TRUE(model.probing());
    EXPECT_FALSE(model.text().isEmpty());

    // This lookup runs while connected, so the same JP answer now counts and the phase moves from
    // probing to ready.
    test::await(detection.check(), &clock);
    EXPECT_TRUE(model.ready());
    EXPECT_TRUE(model.text().contains(QString::fromUcs4(U"\U0001F1EF\U0001F1F5")));

    answer.countryCode = QStringLiteral("J1");
    test::await(detection.check(), &clock);
    EXPECT_EQ(model.phase(), ExitCountryPhase::hidden) << "no flag, no label";
}

TEST(ExitCountry, WithoutApplicationStateTheLabelStaysHidden)
{
    // Clears a root that an earlier case may have left, so the default model has no application
    // state to find.
    ProviderContainer::setRoot(nullptr);
    ExitCountryLabelModel model;
    EXPECT_EQ(model.phase(), ExitCountryPhase::hidden);
    EXPECT_TRUE(model.text().isEmpty());
}

TEST(ExitCountry, LabelLoadsWithoutWarnings)
{
    globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
    globalState().setConfig(models::Config{});
    ProviderContainer root;
    ProviderContainer::setRoot(&root);
    QQmlEngine engine;
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    // Drops messages captured by earlier cases, which would otherwise be blamed on this one.
    test::clearCapturedQtMessages();
    std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {400, 200});
    ASSERT_NE(window, nullptr);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vesk\nExitCountryLabel { color: \"red\"; fontSize: 16 }\n", QUrl());
    std::unique_ptr<QObject> created(component.create());
    ASSERT_NE(created, nullptr) << component.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(created.get());
    ASSERT_NE(item, nullptr);
    item->setParentItem(window->contentItem());
    // The height is 1.4 times the font size, here 22.4.
    EXPECT_DOUBLE_EQ(item->implicitHeight(), 16 * 1.4);
    // Gives bindings and queued work several turns of the event loop, so late warnings are caught
    // too.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The item goes before its window, and the root is unset last because it points at a local
    // that is about to be destroyed. Warnings are read only after this, so those raised during
    // teardown count.
    created.reset();
    window.reset();
    test::drainEvents();
    ProviderContainer::setRoot(nullptr);
    for (const QQmlError &warning : warnings) {
        ADD_FAILURE() << warning.toString().toStdString();
    }
    for (const QString &message : test::capturedQtMessages()) {
        // Only messages that mention QML in any letter case fail the test; unrelated Qt output is
        // ignored.
        if (message.contains(QStringLiteral("qml"), Qt::CaseInsensitive)) {
            ADD_FAILURE() << message.toStdString();
        }
    }
}

} // namespace
} // namespace vesk
