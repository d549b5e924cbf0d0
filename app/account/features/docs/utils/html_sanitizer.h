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

// The text on which the scheme and style tests run: character references that survived the parser (up to three
// levels of them) decoded, control characters and spaces removed, lower-cased.
QString decodeForSchemeCheck(const QString &value);
// Whether an `href` or `src` value may stay: no scheme, or http, https, mailto or tg.
bool isSafeUrlValue(const QString &value);
// Whether a `style` value may stay: none of "javascript:", "expression(", "@import", "url(data:text/html".
bool isSafeStyle(const QString &style);

// Documents nested deeper than this are flattened before parsing: the parser's time grows with the square of the
// depth of open elements, and no article nests anywhere near it.
inline constexpr int maxSanitizedNesting = 256;

} // namespace vesk::account
