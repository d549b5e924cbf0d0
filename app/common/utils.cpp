#include "common/utils.h"

#include "common/ipv6_probe.h"

#include <QDate>
#include <QDesktopServices>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace vesk {

namespace utils {

QString id()
{
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    QString out = QString::number(micros);
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 8; ++i) {
        out.append(QChar(u'a' + rng->bounded(26)));
    }
    return out;
}

QString uuidV4()
{
    std::array<quint8, 16> b{};
    auto *rng = QRandomGenerator::global();
    for (auto &v : b) {
        v = static_cast<quint8>(rng->bounded(256));
    }
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())).toHex());
    return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

models::ViewMode getViewMode(double width)
{
    if (std::isnan(width)) {
        return models::ViewMode::desktop;
    }
    if (width <= 600) {
        return models::ViewMode::mobile;
    }
    if (width > 840) {
        return models::ViewMode::desktop;
    }
    return models::ViewMode::laptop;
}

QString getDateStringLast2(qint64 value)
{
    return (QStringLiteral("0") + QString::number(value)).right(2);
}

QString getTimeText(qint64 milliseconds)
{
    const double seconds = double(milliseconds) / 1000.0;
    const auto hours = qint64(std::floor(seconds / 3600));
    if (hours > 99) {
        return QStringLiteral("99:59:59");
    }
    const auto minutes = qint64(std::floor(std::fmod(seconds / 60, 60)));
    const auto secs = qint64(std::floor(std::fmod(seconds, 60)));
    return getDateStringLast2(hours) + u':' + getDateStringLast2(minutes) + u':' + getDateStringLast2(secs);
}

QString logFile()
{
    return QStringLiteral("Talmir_") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".zip");
}

QString getOverwriteLabel(const QString &label)
{
    static const QRegularExpression suffix(QStringLiteral("\\(([0-9]+)\\)$"));
    const auto match = suffix.match(label);
    if (!match.hasMatch()) {
        return label + QStringLiteral("(1)");
    }
    // Decimal increment on the digits themselves, so any number of digits works.
    QString digits = match.captured(1);
    qsizetype i = digits.size() - 1;
    for (; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            break;
        }
    }
    if (i < 0) {
        digits.prepend(u'1');
    }
    return label.left(match.capturedStart(0)) + u'(' + digits + u')';
}

std::optional<Locale> getLocaleForString(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = text->split(separators);
    switch (parts.size()) {
    case 1:
        return Locale{parts[0], std::nullopt, std::nullopt};
    case 2:
        return Locale{parts[0], std::nullopt, parts[1]};
    case 3:
        return Locale{parts[0], parts[1], parts[2]};
    default:
        return std::nullopt;
    }
}

QString getLocalIpAddress()
{
    QList<LocalInterface> interfaces;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        LocalInterface candidate{iface.name(), {}};
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isLoopback() || ip.isLinkLocal() || ip.isNull()) {
                continue;
            }
            candidate.addresses.append(ip);
        }
        interfaces.append(std::move(candidate));
    }
    return pickLocalIpAddress(std::move(interfaces));
}

QKeySequence controlSingleActivator()
{
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}

int sortByChar(const QString &a, const QString &b)
{
    // Lower-casing per code unit keeps the lengths, so the comparison stays a plain lexicographic one.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t la = a[i].toLower().unicode();
        const char16_t lb = b[i].toLower().unicode();
        if (la != lb) {
            return la < lb ? -1 : 1;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // Texts that differ only in letter case: the exact text decides. Calling first letters that differ only in case
    // equal, whatever follows, would not be a strict weak order ("Ab" ~ "ac" and "Ab" ~ "ab", yet "ab" < "ac"),
    // and the sorts that use this comparison would be undefined.
    const int exact = a.compare(b, Qt::CaseSensitive);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

QString getPinyin(const QString &text)
{
    if (text.isEmpty()) {
        return QString();
    }
    // One transliterator per thread: ICU transliterators are not safe to share.
    thread_local std::unique_ptr<icu::Transliterator> han = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    const qsizetype firstLength = text.front().isHighSurrogate() && text.size() > 1 ? 2 : 1;
    const QString first = text.left(firstLength);
    if (!han) {
        return first;
    }
    icu::UnicodeString s(reinterpret_cast<const UChar *>(first.utf16()), int32_t(first.size()));
    han->transliterate(s);
    const QString out = QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
    return out.section(u',', 0, 0);
}

} // namespace utils

bool isSafeExternalUrl(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid()) {
        return false;
    }
    const QString scheme = url->scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        return !url->host().isEmpty();
    }
    return scheme == u"mailto" || scheme == u"tg";
}

bool launchExternalSafely(const std::optional<QString> &text)
{
    try {
        const QString trimmed = text.value_or(QString()).trimmed();
        const QUrl url(trimmed, QUrl::TolerantMode);
        if (trimmed.isEmpty() || !isSafeExternalUrl(url)) {
            return false;
        }
        return QDesktopServices::openUrl(url);
    } catch (...) {
        // A launcher failure must never reach the caller; it only means "not opened".
        return false;
    }
}

models::WebViewNavAction webViewNavAction(const std::optional<QUrl> &url, bool allowDataUrls)
{
    if (!url) {
        return models::WebViewNavAction::block;
    }
    const QString scheme = url->scheme().toLower();
    if (scheme == u"about") {
        const QString path = url->path();
        return path.isEmpty() || path == u"blank" ? models::WebViewNavAction::stay : models::WebViewNavAction::block;
    }
    if (scheme == u"data") {
        return allowDataUrls ? models::WebViewNavAction::stay : models::WebViewNavAction::block;
    }
    return isSafeExternalUrl(url) ? models::WebViewNavAction::openExternal : models::WebViewNavAction::block;
}

std::optional<QString> urlOrigin(const QUrl &url)
{
    QString host = url.host().toLower();
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    if (host.isEmpty() || port < 0) {
        return std::nullopt;
    }
    // An IPv6 address keeps its brackets, so that its last group is never read as the port.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return scheme + QStringLiteral("://") + shownHost + QLatin1Char(':') + QString::number(port);
}

} // namespace vesk
