/*
 * Estimates how far the local clock is from the panel's. recordDateHeader parses a Date header,
 * compares it with Clock and stores the difference, which now() adds to later readings. One
 * process-wide skew is shared by all callers, and each readable header replaces it.
 */
#include "boardsdk/core/server_clock.h"

#include "runtime/clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <cstdlib>

namespace vesk::boardsdk {

namespace {

std::chrono::microseconds &skewValue()
{
    static std::chrono::microseconds value{0};
    return value;
}

// 30 s in microseconds, the unit of the stored skew.
constexpr std::chrono::microseconds threshold{30'000'000};

int monthNumber(const QString &name)
{
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    // "nov" has index 10 and gives 11. An unknown name has index -1 and gives 0, which build()
    // refuses as a month.
    return static_cast<int>(months.indexOf(name.toLower())) + 1;
}

std::optional<QDateTime> build(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns check only digits, so 31 Feb or second 60 gets this far and yields none.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace

std::optional<QDateTime> ServerClock::parseHttpDate(const QString &text)
{
    // The weekday must be a known name but is not compared with the date.
    static const QString day = QStringLiteral("(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)");
    static const QString longDay = QStringLiteral("(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)");
    static const QString month = QStringLiteral("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)");
    static const QString clock = QStringLiteral("(\\d{2}):(\\d{2}):(\\d{2})");
    // Sun, 06 Nov 1994 08:49:37 GMT
    static const QRegularExpression imf(QStringLiteral("^") + day + QStringLiteral(", (\\d{2}) ") + month +
                                        QStringLiteral(" (\\d{4}) ") + clock + QStringLiteral(" GMT$"));
    // Sunday, 06-Nov-94 08:49:37 GMT
    static const QRegularExpression rfc850(QStringLiteral("^") + longDay + QStringLiteral(", (\\d{2})-") + month +
                                           QStringLiteral("-(\\d{2}) ") + clock + QStringLiteral(" GMT$"));
    // Sun Nov  6 08:49:37 1994
    static const QRegularExpression asctime(QStringLiteral("^") + day + QStringLiteral(" ") + month +
                                            QStringLiteral(" ([ \\d]\\d) ") + clock + QStringLiteral(" (\\d{4})$"));
    const QString trimmed = text.trimmed();
    if (auto m = imf.match(trimmed); m.hasMatch()) {
        return build(m.captured(3).toInt(), monthNumber(m.captured(2)), m.captured(1).toInt(), m.captured(4).toInt(),
                     m.captured(5).toInt(), m.captured(6).toInt());
    }
    if (auto m = rfc850.match(trimmed); m.hasMatch()) {
        // Two-digit years: within 50 years of now, as RFC 7231 asks.
        int year = m.captured(3).toInt() + 2000;
        // With a local year of 2025, "94" becomes 2094, which is above 2075, and so 1994; "30"
        // stays 2030.
        if (year > QDate::currentDate().year() + 50) {
            year -= 100;
        }
        return build(year, monthNumber(m.captured(2)), m.captured(1).toInt(), m.captured(4).toInt(),
                     m.captured(5).toInt(), m.captured(6).toInt());
    }
    if (auto m = asctime.match(trimmed); m.hasMatch()) {
        // This form has the month first and the year last, so the capture numbers differ from the
        // two above. A one-digit day is padded with a space, as in " 6".
        return build(m.captured(6).toInt(), monthNumber(m.captured(1)), m.captured(2).trimmed().toInt(),
                     m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    }
    return std::nullopt;
}

void ServerClock::recordDateHeader(const std::optional<QString> &header)
{
    if (!header || header->isEmpty()) {
        return;
    }
    const auto parsed = parseHttpDate(*header);
    // An unreadable header leaves the earlier skew in place.
    if (!parsed) {
        return;
    }
    const QDateTime localUtc = Clock::instance().now().toUTC();
    // Positive when the panel is ahead: 45 s ahead is 45,000 ms, stored as 45,000,000 µs.
    const std::chrono::microseconds diff{localUtc.msecsTo(*parsed) * 1000};
    // Exactly 30 s is kept. A smaller difference, say 29 s, also clears a skew recorded earlier,
    // so a corrected local clock is trusted again.
    skewValue() = std::abs(diff.count()) >= threshold.count() ? diff : std::chrono::microseconds{0};
}

QDateTime ServerClock::now()
{
    // The skew was made from whole milliseconds, so this division loses nothing.
    return Clock::instance().now().addMSecs(skewValue().count() / 1000);
}

std::chrono::microseconds ServerClock::skew()
{
    return skewValue();
}

void ServerClock::reset()
{
    skewValue() = std::chrono::microseconds{0};
}

} // namespace vesk::boardsdk
