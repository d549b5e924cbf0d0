#pragma once

#include <QString>

namespace vesk::boardsdk {

// Whether a text is an HTML page (a gateway's or a CDN's answer rather than the panel's).
bool looksLikeHtml(const QString &text);

} // namespace vesk::boardsdk
