#pragma once

#include <QString>

#include <functional>

namespace vesk::account {

// Called for the `style` value of every element that keeps one, with the element's lower-cased name; returns the
// value to write. Rewrites of inline styles happen here, inside the walk, so nothing is rewritten after the text
// was cleaned.
using StyleRewrite = std::function<QString(const QString &element, const QString &style)>;

// Cleans HTML that comes from the panel before anything renders it: parses it as a fragment inside a `div`, drops
// active elements with their content, comments, every attribute outside a short list, links and sources with
// foreign schemes and style attributes that carry script or imports, and writes the rest back. Pure; returns a
// result for every input, an empty input unchanged.
QString sanitizeUntrustedHtml(const QString &html);
QString sanitizeUntrustedHtml(const QString &html, const StyleRewrite &rewriteStyle);

// What of the cleaned HTML may still make its renderer fetch something. `kept` suits a renderer that enforces its
// own content policy (the web view); `none` is for the rich-text renderer, which has none and reads images from the
// network and from local files alike: images, media and style elements go, and so do every `src` and every style
// that names a URL.
enum class HtmlResources { kept, none };
QString sanitizeUntrustedHtml(const QString &html, HtmlResources resources);
QString sanitizeUntrustedHtml(const QString &html, const StyleRewrite &rewriteStyle, HtmlResources resources);
// GitHub-flavoured Markdown (tables, strikethrough, task lists, autolinks) turned into HTML, then cleaned as above,
// raw HTML inside the Markdown included.
QString sanitizeUntrustedMarkdown(const QString &markdown, HtmlResources resources);

// The text on which the scheme and style tests run: character references that survived the parser (up to three
// levels of them) decoded, control characters and spaces removed, lower-cased.
QString decodeForSchemeCheck(const QString &value);
// Whether an `href` or `src` value may stay: no scheme, or http, https, mailto or tg.
bool isSafeUrlValue(const QString &value);
// Whether a `style` value may stay: none of "javascript:", "expression(", "@import", "url(data:text/html".
bool isSafeStyle(const QString &style);
// Whether a `style` value could make the renderer fetch something: a "url(", or a backslash, with which CSS can
// spell one in escapes.
bool styleNamesResource(const QString &style);

// Documents nested deeper than this are flattened before parsing: the parser's time grows with the square of the
// depth of open elements, and no article nests anywhere near it.
inline constexpr int maxSanitizedNesting = 256;

} // namespace vesk::account
