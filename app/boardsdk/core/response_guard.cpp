/*
 * Recognises HTML by its opening characters, so that pages are not shown as messages.
 */
#include "boardsdk/core/response_guard.h"

namespace vesk::boardsdk {

bool looksLikeHtml(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) {
        ++start;
    }
    if (start == text.size() || text.at(start) != QLatin1Char('<')) {
        return false;
    }
    // Only 256 characters from the first `<` are searched, which bounds the work on large bodies.
    const QString head = text.mid(start, 256).toLower();
    return head.startsWith(QLatin1String("<!doctype")) || head.startsWith(QLatin1String("<html")) ||
           head.startsWith(QLatin1String("<!--")) || head.contains(QLatin1String("<html")) ||
           head.contains(QLatin1String("<head")) || head.contains(QLatin1String("<body"));
}

} // namespace vesk::boardsdk
