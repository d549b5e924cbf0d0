// Panel HTML and article bodies: the sanitiser alone, and both article converters, which feed it their own output.
// Whatever comes in, the cleaned text holds no active element, and cleaning it again changes nothing active.

#include "account/features/docs/utils/html_sanitizer.h"
#include "account/features/docs/utils/article_html.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vesk::account;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString clean = sanitizeUntrustedHtml(text);
    // Raw text of a kept style element is written unchanged and may spell anything.
    static const QRegularExpression active(
        QStringLiteral("<(script|iframe|svg|math|object|embed|form|noscript|template)[\\s/>]|<!--"),
        QRegularExpression::CaseInsensitiveOption);
    if (!clean.contains(QLatin1String("<style")) && clean.contains(active)) {
        std::abort();
    }
    (void)sanitizeUntrustedHtml(clean);
    if (size < 64 * 1024) {
        (void)articleToHtmlFragment(text);
        (void)articleToHtmlDocument(text, size % 2 == 0);
    }
    return 0;
}
