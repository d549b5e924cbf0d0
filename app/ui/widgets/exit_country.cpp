/*
 * Decides what the exit-country label shows: nothing, a probing message, or a flag with a country
 * name. Free functions do the work in steps, from connection and detection state to a phase, and
 * from phase, country code and language to a text. ExitCountryLabelModel feeds them live values:
 * changes of run time, detection state or locale all lead to refresh, which recomputes everything
 * and signals only when the phase or the text differs.
 */
#include "ui/widgets/exit_country.h"

#include "state/app_state_providers.h"
#include "state/detection_state.h"
#include "state/provider_binding.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace vesk {
namespace {

struct CountryRow {
    const char *code;
    CountryNames names;
};

// Codes must be upper case and appear once, since the lookup compares exactly and takes the first
// match. The names point to string literals, so copies of a row's names stay valid for the whole
// run.
constexpr CountryRow kCountries[] = {
    {"HK", {u"香港", u"Hong Kong", u"香港", u"Гонконг"}},
    {"TW", {u"台湾", u"Taiwan", u"台湾", u"Тайвань"}},
    {"MO", {u"澳门", u"Macao", u"マカオ", u"Макао"}},
    {"CN", {u"中国", u"China", u"中国", u"Китай"}},
    {"JP", {u"日本", u"Japan", u"日本", u"Япония"}},
    {"KR", {u"韩国", u"South Korea", u"韓国", u"Южная Корея"}},
    {"SG", {u"新加坡", u"Singapore", u"シンガポール", u"Сингапур"}},
    {"MY", {u"马来西亚", u"Malaysia", u"マレーシア", u"Малайзия"}},
    {"TH", {u"泰国", u"Thailand", u"タイ", u"Таиланд"}},
    {"VN", {u"越南", u"Vietnam", u"ベトナム", u"Вьетнам"}},
    {"PH", {u"菲律宾", u"Philippines", u"フィリピン", u"Филиппины"}},
    {"ID", {u"印度尼西亚", u"Indonesia", u"インドネシア", u"Индонезия"}},
    {"IN", {u"印度", u"India", u"インド", u"Индия"}},
    {"US", {u"美国", u"United States", u"アメリカ", u"США"}},
    {"CA", {u"加拿大", u"Canada", u"カナダ", u"Канада"}},
    {"MX", {u"墨西哥", u"Mexico", u"メキシコ", u"Мексика"}},
    {"BR", {u"巴西", u"Brazil", u"ブラジル", u"Бразилия"}},
    {"AR", {u"阿根廷", u"Argentina", u"アルゼンチン", u"Аргентина"}},
    {"GB", {u"英国", u"United Kingdom", u"イギリス", u"Великобритания"}},
    {"DE", {u"德国", u"Germany", u"ドイツ", u"Германия"}},
    {"FR", {u"法国", u"France", u"フランス", u"Франция"}},
    {"NL", {u"荷兰", u"Netherlands", u"オランダ", u"Нидерланды"}},
    {"IT", {u"意大利", u"Italy", u"イタリア", u"Италия"}},
    {"ES", {u"西班牙", u"Spain", u"スペイン", u"Испания"}},
    {"CH", {u"瑞士", u"Switzerland", u"スイス", u"Швейцария"}},
    {"SE", {u"瑞典", u"Sweden", u"スウェーデン", u"Швеция"}},
    {"FI", {u"芬兰", u"Finland", u"フィンランド", u"Финляндия"}},
    {"IE", {u"爱尔兰", u"Ireland", u"アイルランド", u"Ирландия"}},
    {"PL", {u"波兰", u"Poland", u"ポーランド", u"Польша"}},
    {"UA", {u"乌克兰", u"Ukraine", u"ウクライナ", u"Украина"}},
    {"RU", {u"俄罗斯", u"Russia", u"ロシア", u"Россия"}},
    {"TR", {u"土耳其", u"Turkey", u"トルコ", u"Турция"}},
    {"AU", {u"澳大利亚", u"Australia", u"オーストラリア", u"Австралия"}},
    {"NZ", {u"新西兰", u"New Zealand", u"ニュージーランド", u"Новая Зеландия"}},
    {"IL", {u"以色列", u"Israel", u"イスラエル", u"Израиль"}},
    {"AE", {u"阿联酋", u"UAE", u"アラブ首長国連邦", u"ОАЭ"}},
    {"ZA", {u"南非", u"South Africa", u"南アフリカ", u"ЮАР"}},
    {"EG", {u"埃及", u"Egypt", u"エジプト", u"Египет"}},
    {"NG", {u"尼日利亚", u"Nigeria", u"ナイジェリア", u"Нигерия"}},
    {"KZ", {u"哈萨克斯坦", u"Kazakhstan", u"カザフスタン", u"Казахстан"}},
};

// Turns " hk " into "HK", the form that both the flag and the table lookup expect.
QString normalised(const QString &code)
{
    return code.trimmed().toUpper();
}

} // namespace

// Does not change the case itself: "hk" finds nothing, so callers normalise the code first.
std::optional<CountryNames> countryNames(QStringView upperCaseCode)
{
    const auto row = std::find_if(std::begin(kCountries), std::end(kCountries),
                                  [&](const CountryRow &r) { return upperCaseCode == QLatin1StringView(r.code); });
    if (row == std::end(kCountries)) {
        return std::nullopt;
    }
    return row->names;
}

models::ExitCountryPhase exitCountryPhase(bool connected, const models::NetworkDetectionState &state,
                                          bool foundWhileConnected)
{
    using models::ExitCountryPhase;
    if (!connected) {
        return ExitCountryPhase::hidden;
    }
    // Tested before isTesting, so a country found while connected stays on show during a new
    // lookup. If its code gives no flag, the label is hidden and does not fall through to probing.
    if (state.ipInfo && foundWhileConnected) {
        return flagEmojiForCountryCode(state.ipInfo->countryCode).isEmpty() ? ExitCountryPhase::hidden
                                                                            : ExitCountryPhase::ready;
    }
    // An address found before connecting is not the exit's, so it counts as still probing.
    if (state.ipInfo || state.isTesting) {
        return ExitCountryPhase::probing;
    }
    return ExitCountryPhase::hidden;
}

QString flagEmojiForCountryCode(const QString &code)
{
    const QString letters = normalised(code);
    // Only the form is checked, not whether the country exists: "ZZ" passes, while "USA", "U1" and
    // an empty code give no flag.
    if (letters.size() != 2 ||
        !std::all_of(letters.begin(), letters.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; })) {
        return {};
    }
    constexpr char32_t regionalIndicatorOffset = 127397;
    // For "HK", 72 + 127397 is 127469 (U+1F1ED) and 75 + 127397 is 127472 (U+1F1F0), the pair that
    // is drawn as one flag.
    const char32_t flag[] = {char32_t(letters[0].unicode()) + regionalIndicatorOffset,
                             char32_t(letters[1].unicode()) + regionalIndicatorOffset};
    // The length is given because the array has no terminating zero.
    return QString::fromUcs4(flag, 2);
}

// The language must be a bare lower-case code, as languageCodeOf returns it; "zh_CN" passed here
// would give the English name.
QString countryNameForCode(const QString &code, const QString &languageCode)
{
    const QString upper = normalised(code);
    const auto names = countryNames(upper);
    if (!names) {
        return upper;
    }
    if (languageCode == u"zh") {
        return QString::fromUtf16(names->zh);
    }
    if (languageCode == u"ja") {
        return QString::fromUtf16(names->ja);
    }
    if (languageCode == u"ru") {
        return QString::fromUtf16(names->ru);
    }
    return QString::fromUtf16(names->en);
}

// The code "hk" with language "en" gives the flag followed by "Hong Kong". A well-formed code
// outside the table, such as "zz", gives its symbols and "ZZ".
QString exitCountryLabel(const QString &code, const QString &languageCode)
{
    const QString flag = flagEmojiForCountryCode(code);
    if (flag.isEmpty()) {
        return {};
    }
    return flag + u' ' + countryNameForCode(code, languageCode);
}

QString languageCodeOf(const QString &localeName)
{
    // Cuts at the first underscore and then at the first hyphen, so "zh-Hans_CN" becomes "zh-Hans"
    // and then "zh".
    return localeName.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
}

QString exitCountryText(models::ExitCountryPhase phase, const models::NetworkDetectionState &state,
                        const QString &languageCode, const ExitCountryTexts &texts)
{
    switch (phase) {
    case models::ExitCountryPhase::probing:
        return texts.probing;
    case models::ExitCountryPhase::ready:
        // Phase and state are separate arguments, so ready does not prove that an address is
        // there. An empty exit function must not be called either, as std::function would throw.
        return state.ipInfo && texts.exit ? texts.exit(exitCountryLabel(state.ipInfo->countryCode, languageCode))
                                          : QString();
    case models::ExitCountryPhase::hidden:
        break;
    }
    return {};
}

// Ties the run-time provider to the model's refresh. Being defined here, it keeps the provider
// headers out of the class's header.
struct ExitCountryLabelModel::Bindings {
    explicit Bindings(ExitCountryLabelModel *owner) : runTime(runTimeProvider, owner, &ExitCountryLabelModel::refresh)
    {
    }
    // A present value means connected; the number itself is not used.
    ProviderBinding<std::optional<qint64>> runTime;
};

ExitCountryLabelModel::ExitCountryLabelModel(QObject *parent) : QObject(parent), detection(DetectionState::instance())
{
    try {
        bindings = std::make_unique<Bindings>(this);
    } catch (const std::logic_error &) {
        // No application state to watch (the component shown on its own, as in previews): never connected.
        static_cast<void>(std::current_exception());
    }
    // Set only after the binding attempt. Until then connected is empty and refresh returns at
    // once, so a call during that setup does nothing. Without bindings it answers false, which
    // keeps the label hidden.
    connected = [this] { return bindings && bindings->runTime.value().has_value(); };
    connect(&detection, &DetectionState::stateChanged, this, &ExitCountryLabelModel::refresh);
    connect(&localeWatch, &AppLocalizations::localeChanged, this, &ExitCountryLabelModel::refresh);
    // The signals report later changes only, so the first phase and text are computed here.
    refresh();
}

// The source is held by reference and must outlive the model. No binding watches isConnected here,
// so whoever changes its answer has to call refresh.
ExitCountryLabelModel::ExitCountryLabelModel(DetectionState &source, std::function<bool()> isConnected, QObject *parent)
    : QObject(parent), detection(source), connected(std::move(isConnected))
{
    connect(&detection, &DetectionState::stateChanged, this, &ExitCountryLabelModel::refresh);
    connect(&localeWatch, &AppLocalizations::localeChanged, this, &ExitCountryLabelModel::refresh);
    refresh();
}

// Defined here because destroying the unique_ptr needs the complete Bindings type, which the
// header only declares.
ExitCountryLabelModel::~ExitCountryLabelModel() = default;

void ExitCountryLabelModel::refresh()
{
    if (!connected) {
        return;
    }
    const models::NetworkDetectionState &state = detection.state();
    const models::ExitCountryPhase phase = exitCountryPhase(connected(), state, detection.foundWhileConnected());
    // The lambda captures this but is used only within this call, so it cannot outlive the model.
    const ExitCountryTexts texts{localeWatch.exitCountryProbing(),
                                 [this](const QString &label) { return localeWatch.exitCountry(label); }};
    const QString text = exitCountryText(phase, state, languageCodeOf(localeWatch.localeName()), texts);
    // The text is compared as well as the phase, because a new country or language changes it
    // while the phase stays ready.
    if (phase == currentPhase && text == currentText) {
        return;
    }
    // Both values are stored before the one signal that probing, ready and text share, so handlers
    // read a matching set.
    currentPhase = phase;
    currentText = text;
    emit changed();
}

} // namespace vesk
