#pragma once

#include "account/features/docs/utils/html_sanitizer.h"

#include <QString>

namespace vesk::account {

// Knowledge-base bodies arrive as a mix of Markdown-like text and raw HTML. Both converters run the same dialect in
// the same order; raw HTML blocks and the final text pass the untrusted-HTML sanitiser.

// A complete document for a web view, styled by one style element (light or dark colours), with a
// Content-Security-Policy that allows no script, no plugins and no remote content but https images.
QString articleToHtmlDocument(const QString &body, bool dark);
// A fragment with inline styles for the rich-text renderer; with `HtmlResources::none` it names nothing that
// renderer would fetch or read (it has no content policy of its own).
QString articleToHtmlFragment(const QString &body, HtmlResources resources = HtmlResources::kept);

// The Content-Security-Policy of the document.
inline constexpr const char *articleContentSecurityPolicy =
    "default-src 'none'; img-src https: data:; style-src 'unsafe-inline'";

} // namespace vesk::account
