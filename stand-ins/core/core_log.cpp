/*
 * Turns log calls into logrus-style text lines on standard output and hands the same messages to
 * listeners through a Qt signal. A message goes through write, which applies the print level to
 * the printed line alone; formatLine quotes it, and printOut writes and flushes it. The shared
 * logger comes from instance, while fatal goes past the level check and ends the process.
 */
#include "core_log.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

namespace vesk::stub {

// Matching is exact and case-sensitive, so "Info" gives nullopt and the caller has to choose a
// fallback.
std::optional<LogLevel> logLevelFromName(const QString &name)
{
    if (name == u"debug")
        return LogLevel::Debug;
    if (name == u"info")
        return LogLevel::Info;
    if (name == u"warning")
        return LogLevel::Warning;
    if (name == u"error")
        return LogLevel::Error;
    if (name == u"silent")
        return LogLevel::Silent;
    return std::nullopt;
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Warning:
        return QStringLiteral("warning");
    case LogLevel::Error:
        return QStringLiteral("error");
    case LogLevel::Silent:
        return QStringLiteral("silent");
    }
    return QStringLiteral("info");
}

CoreLog &CoreLog::instance()
{
    static CoreLog log;
    return log;
}

namespace {

// logrus quotes a value unless every character is one of a small safe set.
bool needsQuoting(const QString &text)
{
    // An empty message is printed bare, as msg= with nothing after it.
    if (text.isEmpty())
        return false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
        if (!safe)
            return true;
    }
    return false;
}

// Go's %q: backslash escapes for quotes, backslashes and control characters.
QString goQuote(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Other control characters become two hex digits, so U+0001 is written as \x01.
            if (ch.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QChar(u'0'));
            else
                out += ch;
        }
    }
    out += u'"';
    return out;
}

QString goTimestamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    QString text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Qt supplies milliseconds, so six zeros pad the fraction to nine digits.
    text += QStringLiteral("000000");
    const int offset = now.offsetFromUtc();
    if (offset == 0) {
        text += u'Z';
    } else {
        // An offset of -12600 seconds gives 210 minutes and is written as -03:30.
        const int minutes = std::abs(offset) / 60;
        text += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? u'-' : u'+')
                    .arg(minutes / 60, 2, 10, QChar(u'0'))
                    .arg(minutes % 60, 2, 10, QChar(u'0'));
    }
    return text;
}

void writeTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Without the flush, lines would sit in the buffer when the stream is a pipe, and a reader
    // would see them late.
    std::fflush(stream);
}

} // namespace

QString CoreLog::formatLine(const QString &levelText, const QString &message)
{
    const QString msg = needsQuoting(message) ? goQuote(message) : message;
    return QStringLiteral("time=%1 level=%2 msg=%3\n").arg(goQuote(goTimestamp()), levelText, msg);
}

void CoreLog::write(LogLevel level, const QString &message)
{
    if (level != LogLevel::Silent && level >= printLevel)
        printOut(formatLine(logLevelName(level), message));
    // The signal goes out whatever the print level is, so a listener can follow debug while
    // printing stops at info; filtering is left to the listener.
    emit logged(level, message);
}

void CoreLog::fatal(const QString &message)
{
    // A fatal line is printed even at level silent, and it does not reach the listeners of logged.
    printOut(formatLine(QStringLiteral("fatal"), message));
    std::exit(1);
}

void printOut(const QString &text)
{
    writeTo(stdout, text);
}

void printErr(const QString &text)
{
    writeTo(stderr, text);
}

} // namespace vesk::stub
