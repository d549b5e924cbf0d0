/*
 * Guesses a region from a node's name and builds flag emoji and Chinese labels from it.
 * matchingCode() scans the keyword table for a two-letter code, flagFromCode() turns a code into a
 * flag, and countryNameZh() turns it into a name. nodeFlag() and withNodeFlag() leave names that
 * already carry a flag alone, whereas nodeRegionLabel() looks for a keyword first and uses an
 * existing flag only as a fallback. All of it works on constant tables, with no shared mutable
 * state.
 */
#include "common/node_flag.h"

#include <QHash>
#include <QStringView>

#include <utility>

namespace vesk {

namespace {

// Text to look for in a node's name, and the region code it stands for.
struct Keyword {
    const char16_t *text;
    const char16_t *code;
};

// The first matching keyword decides, so the order matters.
constexpr Keyword keywords[] = {
    {u"香港", u"HK"},
    {u"HK", u"HK"},
    {u"Hong Kong", u"HK"},
    {u"HongKong", u"HK"},
    {u"深港", u"HK"},
    {u"台湾", u"TW"},
    {u"臺灣", u"TW"},
    {u"TW", u"TW"},
    {u"Taiwan", u"TW"},
    {u"台北", u"TW"},
    {u"澳门", u"MO"},
    {u"MO", u"MO"},
    {u"Macao", u"MO"},
    {u"Macau", u"MO"},
    {u"日本", u"JP"},
    {u"JP", u"JP"},
    {u"Japan", u"JP"},
    {u"东京", u"JP"},
    {u"大阪", u"JP"},
    {u"Tokyo", u"JP"},
    {u"Osaka", u"JP"},
    {u"韩国", u"KR"},
    {u"首尔", u"KR"},
    {u"KR", u"KR"},
    {u"Korea", u"KR"},
    {u"Seoul", u"KR"},
    {u"新加坡", u"SG"},
    {u"狮城", u"SG"},
    {u"SG", u"SG"},
    {u"Singapore", u"SG"},
    {u"马来", u"MY"},
    {u"MY", u"MY"},
    {u"Malaysia", u"MY"},
    {u"泰国", u"TH"},
    {u"TH", u"TH"},
    {u"Thailand", u"TH"},
    {u"越南", u"VN"},
    {u"VN", u"VN"},
    {u"Vietnam", u"VN"},
    {u"菲律宾", u"PH"},
    {u"PH", u"PH"},
    {u"Philippines", u"PH"},
    {u"印尼", u"ID"},
    {u"ID", u"ID"},
    {u"Indonesia", u"ID"},
    {u"印度", u"IN"},
    {u"IN", u"IN"},
    {u"India", u"IN"},
    {u"美国", u"US"},
    {u"美", u"US"},
    {u"US", u"US"},
    {u"USA", u"US"},
    {u"United States", u"US"},
    {u"硅谷", u"US"},
    {u"洛杉矶", u"US"},
    {u"Los Angeles", u"US"},
    {u"圣何塞", u"US"},
    {u"加拿大", u"CA"},
    {u"CA", u"CA"},
    {u"Canada", u"CA"},
    {u"英国", u"GB"},
    {u"UK", u"GB"},
    {u"GB", u"GB"},
    {u"England", u"GB"},
    {u"London", u"GB"},
    {u"伦敦", u"GB"},
    {u"德国", u"DE"},
    {u"DE", u"DE"},
    {u"Germany", u"DE"},
    {u"法兰克福", u"DE"},
    {u"法国", u"FR"},
    {u"FR", u"FR"},
    {u"France", u"FR"},
    {u"巴黎", u"FR"},
    {u"荷兰", u"NL"},
    {u"NL", u"NL"},
    {u"Netherlands", u"NL"},
    {u"俄罗斯", u"RU"},
    {u"RU", u"RU"},
    {u"Russia", u"RU"},
    {u"土耳其", u"TR"},
    {u"TR", u"TR"},
    {u"Turkey", u"TR"},
    {u"澳大利亚", u"AU"},
    {u"澳洲", u"AU"},
    {u"AU", u"AU"},
    {u"Australia", u"AU"},
    {u"悉尼", u"AU"},
    {u"巴西", u"BR"},
    {u"BR", u"BR"},
    {u"Brazil", u"BR"},
    {u"阿根廷", u"AR"},
    {u"AR", u"AR"},
    {u"Argentina", u"AR"},
    {u"中国", u"CN"},
    {u"回国", u"CN"},
    {u"CN", u"CN"},
    {u"China", u"CN"},
};
// Adding or removing a row stops the build until this count is updated too.
static_assert(std::size(keywords) == 98);

// Covers more codes than the keywords can yield, such as IT or SE, because locationLabel() and
// countryNameZh() also accept codes straight from callers.
constexpr std::pair<const char16_t *, const char16_t *> regionNames[] = {
    {u"SG", u"新加坡"}, {u"HK", u"香港"},     {u"TW", u"台湾"},     {u"MO", u"澳门"},     {u"JP", u"日本"},
    {u"KR", u"韩国"},   {u"US", u"美国"},     {u"GB", u"英国"},     {u"UK", u"英国"},     {u"DE", u"德国"},
    {u"FR", u"法国"},   {u"NL", u"荷兰"},     {u"CA", u"加拿大"},   {u"AU", u"澳大利亚"}, {u"RU", u"俄罗斯"},
    {u"IN", u"印度"},   {u"TR", u"土耳其"},   {u"MY", u"马来西亚"}, {u"TH", u"泰国"},     {u"VN", u"越南"},
    {u"PH", u"菲律宾"}, {u"ID", u"印尼"},     {u"CN", u"中国"},     {u"IT", u"意大利"},   {u"ES", u"西班牙"},
    {u"PT", u"葡萄牙"}, {u"BR", u"巴西"},     {u"AR", u"阿根廷"},   {u"MX", u"墨西哥"},   {u"AE", u"阿联酋"},
    {u"SA", u"沙特"},   {u"IL", u"以色列"},   {u"ZA", u"南非"},     {u"EG", u"埃及"},     {u"SE", u"瑞典"},
    {u"CH", u"瑞士"},   {u"PL", u"波兰"},     {u"UA", u"乌克兰"},   {u"FI", u"芬兰"},     {u"NO", u"挪威"},
    {u"DK", u"丹麦"},   {u"IE", u"爱尔兰"},   {u"AT", u"奥地利"},   {u"BE", u"比利时"},   {u"CZ", u"捷克"},
    {u"GR", u"希腊"},   {u"HU", u"匈牙利"},   {u"RO", u"罗马尼亚"}, {u"NZ", u"新西兰"},   {u"KZ", u"哈萨克斯坦"},
    {u"CL", u"智利"},   {u"CO", u"哥伦比亚"}, {u"PK", u"巴基斯坦"}, {u"BD", u"孟加拉"},   {u"LU", u"卢森堡"},
    {u"IS", u"冰岛"},   {u"EE", u"爱沙尼亚"}, {u"LV", u"拉脱维亚"}, {u"LT", u"立陶宛"},
};

bool isAsciiUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

// Digits, punctuation and Chinese characters do not count as letters, so "HK01" and "香港HK" still
// contain a free-standing "HK".
bool isAsciiLetter(QChar c)
{
    return isAsciiUpper(c) || (c >= u'a' && c <= u'z');
}

// A two-letter upper-case code counts only where no ASCII letter touches it, so "HKG" or "USA1" do not match "HK"
// or "US"; any other keyword is a case-sensitive substring.
bool keywordMatches(const QString &name, QStringView keyword)
{
    if (keyword.size() == 2 && isAsciiUpper(keyword[0]) && isAsciiUpper(keyword[1])) {
        // A rejected occurrence does not end the search. In "HKG-HK" the one at 0 is followed by
        // G, but the one at 4 stands alone and matches.
        for (qsizetype at = name.indexOf(keyword); at >= 0; at = name.indexOf(keyword, at + 1)) {
            const bool before = at > 0 && isAsciiLetter(name[at - 1]);
            const bool after = at + 2 < name.size() && isAsciiLetter(name[at + 2]);
            if (!before && !after)
                return true;
        }
        return false;
    }
    return name.contains(keyword);
}

// Table order wins over position in the name: "US-HK relay" gives HK, because the HK rows come
// before the US ones. Empty when no keyword matches.
QString matchingCode(const QString &name)
{
    for (const Keyword &k : keywords)
        if (keywordMatches(name, QStringView(k.text)))
            return QString::fromUtf16(k.code);
    return {};
}

} // namespace

bool hasFlag(const QString &name)
{
    // Regional indicator symbols lie above U+FFFF and take two UTF-16 units each, so the name is
    // compared by whole code points. A single indicator is enough to count as a flag.
    for (char32_t cp : name.toUcs4())
        if (cp >= 0x1F1E6 && cp <= 0x1F1FF)
            return true;
    return false;
}

QString flagFromCode(const QString &code)
{
    if (code.size() != 2)
        return {};
    const QString upper = code.toUpper();
    if (!isAsciiUpper(upper[0]) || !isAsciiUpper(upper[1]))
        return {};
    // The offset is 0x1F1E6 minus 'A' (127462 - 65), which maps A to Z onto the regional
    // indicators. "HK" becomes U+1F1ED U+1F1F0, a pair that fonts draw as one flag.
    const char32_t symbols[2] = {char32_t(upper[0].unicode() + 127397), char32_t(upper[1].unicode() + 127397)};
    return QString::fromUcs4(symbols, 2);
}

QString nodeFlag(const QString &name)
{
    // Returning nothing for a name with a flag keeps withNodeFlag() from putting a second one in
    // front, so applying it twice changes nothing more.
    if (name.isEmpty() || hasFlag(name))
        return {};
    const QString code = matchingCode(name);
    return code.isEmpty() ? QString() : flagFromCode(code);
}

QString withNodeFlag(const QString &name)
{
    const QString flag = nodeFlag(name);
    return flag.isEmpty() ? name : flag + QLatin1Char(' ') + name;
}

QString nodeRegionLabel(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString code = matchingCode(name);
    if (!code.isEmpty())
        return locationLabel(code);
    // With a flag but no known keyword, the whole name serves as the label; with neither, the
    // label is empty.
    return hasFlag(name) ? name : QString();
}

QString locationLabel(const QString &code)
{
    if (code.isEmpty())
        return {};
    const QString flag = flagFromCode(code);
    const QString name = countryNameZh(code);
    // A code that is not two ASCII letters has no flag and gives the name alone. "jp" gives the
    // flag, a space and "日本".
    return flag.isEmpty() ? name : flag + QLatin1Char(' ') + name;
}

QString countryNameZh(const QString &code)
{
    const QString upper = code.toUpper();
    for (const auto &[c, name] : regionNames)
        if (upper == QStringView(c))
            return QString::fromUtf16(name);
    // An unlisted code is shown as itself in upper case, so "xk" gives "XK".
    return upper;
}

} // namespace vesk
