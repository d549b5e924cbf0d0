#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>

namespace vesk {

// Removes personal and secret data from texts before they are shown, written or sent. Three
// strengths, each a superset of the one before: shown to the user, written to the log, sent in a
// crash report. All functions are pure: text in, text out.
QString scrubForUser(const QString &text);
QString scrubForLog(const QString &text);
QString scrubForTelemetry(const QString &text);
// Hides only credentials: tokens, passwords, keys and secrets given by name (also as a URL's query
// parameter), Authorization and Bearer values, and the user information of URLs. Hosts, addresses,
// URLs and e-mail addresses stay: a notice may be quoted to support, who need them.
QString scrubSecrets(const QString &text);

// The text with every unpaired surrogate replaced by U+FFFD. The pattern matcher finds nothing in a text that is
// not valid UTF-16: whatever scrubs with patterns of its own takes this form first.
QString wellFormedText(const QString &text);

QString maskDomain(const QString &host);
QString maskUrl(const QString &url);
QString maskToken(const QString &token);
QString maskEmail(const QString &email);

// A short id ("ERR-" and 8 upper-case hex digits) that ties a failure shown to the user to its
// log line.
QString generateDiagnosticId(const QString &kind, qint64 elapsedMs);

// Replaces every non-overlapping match of `pattern`, left to right, by what `replacement` makes of
// it; the text is returned unchanged (and not copied) when nothing matches.
QString replaceMatches(const QString &text, const QRegularExpression &pattern,
                       const std::function<QString(const QRegularExpressionMatch &)> &replacement);

} // namespace vesk
