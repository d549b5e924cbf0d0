#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// The article dialect's patterns whose regular expressions would scan to the end of the body from every opener that
// is never closed (a long line of ":::a:::a…" or "[[[[…" took seconds). Each finds exactly the matches of its
// pattern, left to right and without overlap, with its closers looked up in sorted position lists, and replaces each
// match by what `replace` makes of its groups; a text without a match comes back unchanged.
namespace vesk::account::article {

// `<([a-zA-Z][a-zA-Z0-9]*)\b[^>]*>[\s\S]*?</\1>|<([a-zA-Z][a-zA-Z0-9]*)\b[^>]*\/?>`: an element from its start tag
// to the first end tag of the same name in the same case, else the start tag alone; `replace` gets the whole match.
QString setAsideRawHtml(const QString &text, const std::function<QString(QStringView)> &replace);

// `:::(\w+)\s*(.*?)\n([\s\S]*?):::` (a dot matching neither line feed nor carriage return). The groups untrimmed.
struct Container {
    QStringView kind;
    QStringView title;
    QStringView content;
};
QString replaceContainers(const QString &text, const std::function<QString(const Container &)> &replace);

// `!\[([^\]]*)\]\(([^)]+)\)` for images, `\[([^\]]+)\]\(([^)]+)\)` for links.
struct Bracketed {
    QStringView label;
    QStringView target;
};
QString replaceImages(const QString &text, const std::function<QString(const Bracketed &)> &replace);
QString replaceLinks(const QString &text, const std::function<QString(const Bracketed &)> &replace);

// The style rewrites, both without regard to case. `background\s*:\s*linear-gradient\([^)]*?(?:,\s*)(#[0-9a-fA-F]{3,8}|\w+)`:
// `replace` gets the colour group, and what it makes of it replaces the whole match.
QString replaceGradientColours(const QString &text, const std::function<QString(QStringView)> &replace);
// `background\s*:\s*(?:linear|radial|conic)-gradient\([^)]+\)`: `replace` gets the whole match.
QString replaceGradients(const QString &text, const std::function<QString(QStringView)> &replace);

} // namespace vesk::account::article
