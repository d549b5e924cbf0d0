/*
 * Turns errors and named issues into Sentry envelopes and posts them to the endpoint taken from
 * the DSN. report() and reportIssue() lead to a CrashEvent and launch send(), which adds the log
 * tail and the breadcrumbs, scrubs the event in beforeSend(), builds the envelope and posts it.
 * All of them share one State, which init() fills. Errors reported before init() has finished wait
 * in a bounded queue that init() replays at its end, while issues raised that early are dropped.
 * Breadcrumbs are collected from the start, whether or not init() has run.
 */
#include "log/crash_reporter.h"

#include "common/build_settings.h"
#include "log/file_log_sink.h"
#include "log/log_sanitizer.h"
#include "log/package_info_source.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <cxxabi.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

namespace vesk {

namespace {
// Console lines arrive from workers too; the rest of the reporter's state lives on the UI thread.
QMutex &breadcrumbLock()
{
    static QMutex lock;
    return lock;
}
} // namespace

namespace {

using Json = nlohmann::ordered_json;

struct Breadcrumb {
    QString message;
    QString category;
    QDateTime time;
};

struct ExceptionValue {
    QString type;
    QString value;
    std::optional<QString> stackTrace;
};

// One event as it will be sent; the hook before sending works on this.
struct CrashEvent {
    QString level;
    std::optional<QString> message;
    QList<ExceptionValue> exceptions;
    QStringList fingerprint;
    QList<std::pair<QString, QString>> tags;
    QList<Breadcrumb> breadcrumbs;
    // Already scrubbed by recentLogBytes(), which is why beforeSend() leaves it alone.
    QByteArray attachment;
};

struct Endpoint {
    QUrl url;
    // The user name part of the DSN; it travels in the X-Sentry-Auth header, not in the url.
    QString publicKey;
};

struct State {
    // True only after init() has set both the endpoint and the network manager.
    bool ready = false;
    // Set even when init() fails. With this true and ready false, report() drops errors instead of
    // queueing them.
    bool initFinished = false;
    // Errors that arrived before init() finished, oldest first, at most kMaxPending of them.
    QList<std::pair<std::exception_ptr, std::optional<QString>>> pending;
    // For each "issue|detail" key, the monotonic time in milliseconds at which it was last let
    // through.
    QHash<QString, qint64> lastIssueAt;
    QList<Breadcrumb> breadcrumbs;
    CrashReporterOptions options;
    std::optional<Endpoint> endpoint;
    std::optional<QString> installationId;
    std::optional<QString> release;
    std::optional<QString> dist;
    std::unique_ptr<QNetworkAccessManager> network;
    // How many send() coroutines are between their start and their end; read through
    // sendsInFlight().
    int sending = 0;
};

State &state()
{
    static State s;
    return s;
}

// Takes the last path segment as the project and keeps whatever stands before it as a prefix. The
// path "/42" becomes "/api/42/envelope/", and "/sub/42" becomes "/sub/api/42/envelope/".
std::optional<Endpoint> parseDsn(const QString &dsn)
{
    const QUrl url(dsn, QUrl::StrictMode);
    QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = slash >= 0 ? path.mid(slash + 1) : QString();
    // A DSN without a user name has no key and is refused. So is a path that ends in a slash,
    // because its project part is empty.
    if (!url.isValid() || (url.scheme() != QLatin1StringView("http") && url.scheme() != QLatin1StringView("https")) ||
        url.host().isEmpty() || url.userName().isEmpty() || project.isEmpty()) {
        return std::nullopt;
    }
    QUrl target;
    target.setScheme(url.scheme());
    target.setHost(url.host());
    // port() is -1 when the DSN names none, and setPort(-1) leaves the scheme's default in force.
    target.setPort(url.port());
    target.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    return Endpoint{target, url.userName()};
}

// An exception_ptr cannot be inspected directly, so the error is rethrown and caught by reference;
// typeid then gives its dynamic class, not std::exception. Anything not derived from
// std::exception is called "Error".
QString errorType(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        int status = 0;
        char *demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        const QString name =
            status == 0 && demangled ? QString::fromUtf8(demangled) : QString::fromUtf8(typeid(e).name());
        // The demangled name is a malloc'ed buffer owned by this function. It is null when
        // demangling fails, and free() accepts that.
        std::free(demangled);
        return name;
    } catch (...) {
        return QStringLiteral("Error");
    }
}

// The conversion to UTC must come before formatting, because the Z is plain text added by hand:
// 10:00 at two hours ahead of UTC is written as 08:00 with a Z.
QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The sanitised end of the current log file; none when there is no file or it cannot be read.
Task<QByteArray> recentLogBytes()
{
    try {
        FileLogSink &sink = FileLogSink::instance();
        co_await sink.drainNow();
        const QString path = sink.currentFilePath();
        if (path.isEmpty() || !QFile::exists(path)) {
            co_return QByteArray();
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            co_return QByteArray();
        }
        // A character takes at most four bytes: this many always holds the last characters wanted.
        const qint64 wanted = CrashReporter::kLogTailChars * 4 + 4;
        // The seek may land inside a character. At most three stray bytes then decode to
        // replacement characters at the front, and right() below cuts them off, since the
        // remaining bytes still hold more than kLogTailChars characters.
        if (file.size() > wanted) {
            file.seek(file.size() - wanted);
        }
        QString text = QString::fromUtf8(file.readAll());
        if (text.size() > CrashReporter::kLogTailChars) {
            text = text.right(CrashReporter::kLogTailChars);
        }
        co_return scrubForTelemetry(text).toUtf8();
    } catch (...) {
        // The attachment is optional: a report without it beats no report.
        co_return QByteArray();
    }
}

// The hook before sending. Message and exception values get the full scrub; everything else that
// leaves the machine as text passes the telemetry scrubber: stack frames (one line each, as they are
// sent), tag names and values, breadcrumb messages and categories.
void beforeSend(CrashEvent &event)
{
    if (event.message) {
        event.message = CrashReporter::scrub(event.message);
    }
    for (ExceptionValue &exception : event.exceptions) {
        exception.value = CrashReporter::scrub(exception.value);
        if (exception.stackTrace) {
            // Scrubbing line by line keeps a match from running across a line break and merging
            // two frames, which eventJson() later takes from these lines.
            QStringList frames = exception.stackTrace->split(QLatin1Char('\n'));
            for (QString &frame : frames) {
                frame = scrubForTelemetry(frame);
            }
            exception.stackTrace = frames.join(QLatin1Char('\n'));
        }
    }
    for (auto &[name, value] : event.tags) {
        name = scrubForTelemetry(name);
        value = scrubForTelemetry(value);
    }
    for (Breadcrumb &crumb : event.breadcrumbs) {
        crumb.message = scrubForTelemetry(crumb.message);
        crumb.category = scrubForTelemetry(crumb.category);
    }
}

// Expects an event that beforeSend() has already scrubbed and adds the release, dist and
// installation id from the State. Absent optional parts are left out rather than written as null.
Json eventJson(const CrashEvent &event, const QString &eventId, const QDateTime &now)
{
    const State &s = state();
    Json json = Json::object();
    json["event_id"] = eventId.toStdString();
    json["timestamp"] = isoUtc(now).toStdString();
    json["platform"] = "native";
    json["level"] = event.level.toStdString();
    if (s.release) {
        json["release"] = s.release->toStdString();
    }
    if (s.dist) {
        json["dist"] = s.dist->toStdString();
    }
    json["environment"] = "production";
    Json tags = Json::object();
    for (const auto &[name, value] : event.tags) {
        // A repeated name overwrites the earlier value. The caller's tags come last in the list,
        // so one named "brand" replaces the built-in tag.
        tags[name.toStdString()] = value.toStdString();
    }
    json["tags"] = tags;
    if (s.installationId) {
        json["user"] = {{"id", s.installationId->toStdString()}};
    }
    if (!event.fingerprint.isEmpty()) {
        Json fingerprint = Json::array();
        for (const QString &part : event.fingerprint) {
            fingerprint.push_back(part.toStdString());
        }
        json["fingerprint"] = fingerprint;
    }
    if (event.message) {
        json["message"] = {{"formatted", event.message->toStdString()}};
    }
    if (!event.exceptions.isEmpty()) {
        Json values = Json::array();
        for (const ExceptionValue &exception : event.exceptions) {
            Json value = {{"type", exception.type.toStdString()}, {"value", exception.value.toStdString()}};
            if (exception.stackTrace && !exception.stackTrace->trimmed().isEmpty()) {
                // The trace lists the innermost call first; the service wants the outermost first.
                Json frames = Json::array();
                const QStringList lines = exception.stackTrace->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                // The lines c, b, a become the frames a, b, c, each without its indentation.
                for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
                    frames.push_back({{"function", it->trimmed().toStdString()}});
                }
                value["stacktrace"] = {{"frames", frames}};
            }
            values.push_back(value);
        }
        json["exception"] = {{"values", values}};
    }
    if (!event.breadcrumbs.isEmpty()) {
        Json values = Json::array();
        for (const Breadcrumb &crumb : event.breadcrumbs) {
            values.push_back({{"timestamp", isoUtc(crumb.time).toStdString()},
                              {"category", crumb.category.toStdString()},
                              {"message", crumb.message.toStdString()}});
        }
        json["breadcrumbs"] = {{"values", values}};
    }
    json["sdk"] = {{"name", "vesk.crash-reporter"}, {"version", "1.0.0"}};
    return json;
}

// Lays out a header line, then for each item a line of JSON followed by its raw bytes. The lengths
// come from QByteArray and so count UTF-8 bytes; a QString's size would be wrong for non-ASCII
// text. dump() without indentation keeps each header on one line, which the format depends on.
QByteArray envelope(const CrashEvent &event, const QString &dsn)
{
    // Id128 gives 32 hex digits without braces or dashes, the form Sentry expects. The envelope
    // header and the event body must carry the same id.
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    const QDateTime now = Clock::instance().now();
    const QByteArray payload = QByteArray::fromStdString(eventJson(event, eventId, now).dump());
    Json header = {
        {"event_id", eventId.toStdString()}, {"dsn", dsn.toStdString()}, {"sent_at", isoUtc(now).toStdString()}};
    Json eventHeader = {{"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
    QByteArray out = QByteArray::fromStdString(header.dump()) + '\n' + QByteArray::fromStdString(eventHeader.dump()) +
                     '\n' + payload + '\n';
    if (!event.attachment.isEmpty()) {
        Json attachmentHeader = {{"type", "attachment"},
                                 {"length", event.attachment.size()},
                                 {"filename", "vesk.log"},
                                 {"content_type", "text/plain"},
                                 {"attachment_type", "event.attachment"}};
        out += QByteArray::fromStdString(attachmentHeader.dump()) + '\n' + event.attachment + '\n';
    }
    return out;
}

// Scrubs, then posts one event; every failure is swallowed because reporting must never disturb
// the client, and an event whose scrubbing fails is dropped rather than sent unscrubbed.
Task<void> send(CrashEvent event)
{
    State &s = state();
    if (!s.endpoint || !s.network) {
        co_return;
    }
    ++s.sending;
    // Lowers the count on every way out, including the early co_return below and an exception.
    // Without it sendsInFlight() could stay above zero for good.
    struct Done {
        ~Done() { --state().sending; }
    } done;
    event.attachment = co_await recentLogBytes();
    {
        // Copied after the wait for the log tail, so lines printed meanwhile are included. The
        // block ends the lock before the next co_await; a mutex held across a suspension would
        // block every thread that logs.
        const QMutexLocker locked(&breadcrumbLock());
        event.breadcrumbs = s.breadcrumbs;
    }
    try {
        beforeSend(event);
    } catch (...) {
        co_return;
    }
    QNetworkRequest request(s.endpoint->url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=vesk.crash-reporter/1.0.0, "
                                          "sentry_key=" +
                                              s.endpoint->publicKey.toUtf8());
    // Aborts the post when no data moves for 30 seconds, so a stalled connection cannot keep this
    // coroutine and its count alive.
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = s.network->post(request, envelope(event, s.options.dsn));
    // The outcome is not examined: a network error ends the coroutine just as success does,
    // without a retry. The network manager leaves finished replies to its caller, hence
    // deleteLater().
    co_await reply;
    reply->deleteLater();
}

// The type and text are read from the error here, so the coroutine carries only strings. The
// fingerprint stays empty, which leaves grouping to the service, and no quiet period applies: each
// error is sent, even a repeated one.
void sendError(std::exception_ptr error, const std::optional<QString> &stackTrace)
{
    CrashEvent event;
    event.level = QStringLiteral("error");
    event.exceptions.append({errorType(error), describeError(error), stackTrace});
    event.tags.append({QStringLiteral("brand"), QStringLiteral("Vesk")});
    launch(QStringLiteral("crash report"), send(std::move(event)));
}

} // namespace

QString CrashReporterOptions::defaultDsn()
{
    return QString::fromUtf8(reinterpret_cast<const char *>(build::crashReportDsn));
}

// The order matters: the options come first because the later steps read them, and the queue is
// replayed last because report() looks at both flags.
Task<void> CrashReporter::init(CrashReporterOptions options)
{
    State &s = state();
    s.options = std::move(options);
    try {
        if (const std::optional<AppPackageInfo> package = currentPackageInfo()) {
            s.release =
                package->packageName + QLatin1Char('@') + package->version + QLatin1Char('+') + package->buildNumber;
            s.dist = package->buildNumber;
        }
        // The separate try block limits a throwing preference callback to the loss of the id; the
        // endpoint below is still set up.
        try {
            std::optional<QString> id;
            if (s.options.readPreference) {
                id = s.options.readPreference(QStringLiteral("sentry_installation_id"));
            }
            if (!id || id->isEmpty()) {
                // An id that was not saved would name this machine differently at every start: none is better.
                const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
                // Both callbacks are optional. Testing writePreference first matters because
                // calling an empty std::function throws.
                const bool saved = s.options.writePreference &&
                                   s.options.writePreference(QStringLiteral("sentry_installation_id"), created);
                id = saved ? std::optional<QString>(created) : std::nullopt;
            }
            if (id && !id->isEmpty()) {
                s.installationId = id;
            }
        } catch (...) {
            // Reports work without an installation id.
        }
        // Without a usable address the client stays unready: nothing is sent and nothing queues.
        s.endpoint = parseDsn(s.options.dsn);
        if (s.endpoint) {
            // A QNetworkAccessManager belongs to the thread that creates it, so init() must run on
            // the thread that later sends.
            s.network = std::make_unique<QNetworkAccessManager>();
            s.ready = true;
        }
    } catch (...) {
        s.ready = false;
    }
    // Must be set before the replay: after a failed init() report() would otherwise put each error
    // straight back into the queue. As it is, those errors are dropped.
    s.initFinished = true;
    const auto pending = std::exchange(s.pending, {});
    for (const auto &[error, stackTrace] : pending) {
        report(error, stackTrace);
    }
    co_return;
}

// An error takes one of four ways: a connection teardown becomes an issue, others are sent when
// the reporter is ready, wait while init() has not finished, or are dropped when it finished
// without success.
void CrashReporter::report(std::exception_ptr error, const std::optional<QString> &stackTrace)
{
    State &s = state();
    if (isConnectionTeardownArtifact(error)) {
        // The answer becomes the issue's detail, so the two cases have separate quiet periods and
        // separate groups. Without a callback the case counts as idle.
        const bool transitioned = s.options.recentlyTransitioned && s.options.recentlyTransitioned();
        reportIssue(QStringLiteral("http_unsolicited_response"),
                    transitioned ? QStringLiteral("after_transition") : QStringLiteral("idle"));
        return;
    }
    if (s.ready) {
        sendError(error, stackTrace);
    } else if (!s.initFinished) {
        // A full queue keeps the earliest errors and drops later ones, the reverse of the
        // breadcrumbs, where the oldest go first.
        if (s.pending.size() < kMaxPending) {
            s.pending.append({error, stackTrace});
        }
    }
}

void CrashReporter::reportUiError(const UiErrorDetails &details)
{
    if (!details.silent) {
        report(details.error, details.stackTrace);
    }
}

// Sends a named warning unless the same issue and detail went through less than kIssueQuietMs ago.
// Tags and groupBy are not part of that comparison, so a call that differs only in them is held
// back too.
void CrashReporter::reportIssue(const QString &issue, const std::optional<QString> &detail,
                                const QMap<QString, QString> &tags, const std::optional<QString> &groupBy)
{
    State &s = state();
    if (!s.ready) {
        return;
    }
    // A missing detail and an empty one give the same key, the issue name followed by a bare "|".
    const QString key = issue + QLatin1Char('|') + detail.value_or(QString());
    // Measured on the monotonic clock, so a change of the system time neither stretches nor
    // shortens the quiet period.
    const qint64 now = Clock::instance().monotonicMs();
    const auto last = s.lastIssueAt.constFind(key);
    if (last != s.lastIssueAt.constEnd() && now - *last < kIssueQuietMs) {
        return;
    }
    // Stored before sending, so an identical issue raised while this one is in flight is quiet too.
    s.lastIssueAt.insert(key, now);

    CrashEvent event;
    event.level = QStringLiteral("warning");
    event.message = detail ? issue + QStringLiteral(": ") + *detail : issue;
    const std::optional<QString> groupText = groupBy ? groupBy : detail;
    // beforeSend() does not touch the fingerprint, so the group text has to be scrubbed here. With
    // groupBy set, issues whose details differ can still fall into one group.
    const std::optional<QString> scrubbedGroup = groupText ? std::optional(scrub(groupText)) : std::nullopt;
    event.fingerprint = {issue, issueFingerprintDetail(scrubbedGroup)};
    event.tags.append({QStringLiteral("brand"), QStringLiteral("Vesk")});
    event.tags.append({QStringLiteral("issue_type"), issue});
    event.tags.append({QStringLiteral("kind"), QStringLiteral("functional")});
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        // An overlong value is replaced as a whole, not cut, so no part of it is sent.
        event.tags.append({it.key(), it.value().size() > kMaxTagLength ? QStringLiteral("oversized") : it.value()});
    }
    launch(QStringLiteral("crash issue"), send(std::move(event)));
}

// Keeps the newest kMaxBreadcrumbs entries. The text is stored as given; send() works on a copy of
// the list, and beforeSend() scrubs that copy.
void CrashReporter::addBreadcrumb(const QString &message, const QString &category)
{
    State &s = state();
    const QDateTime at = Clock::instance().now();
    const QMutexLocker locked(&breadcrumbLock());
    s.breadcrumbs.append({message, category, at});
    while (s.breadcrumbs.size() > kMaxBreadcrumbs) {
        s.breadcrumbs.removeFirst();
    }
}

bool CrashReporter::isReady()
{
    return state().ready;
}

int CrashReporter::sendsInFlight()
{
    return state().sending;
}

// Recognises the error by its description alone, with a case-sensitive search, so a change in that
// wording would send it as an ordinary error. A null pointer gives false before it is described.
bool CrashReporter::isConnectionTeardownArtifact(std::exception_ptr error)
{
    return error && describeError(error).contains(QLatin1StringView("unsolicited response without request"));
}

// Folds texts that differ only in their numbers into one group: " retry 3 of 10 " becomes "retry #
// of #". Digits are replaced before the cut at 80 characters, so a longer number does not shift
// where the text ends.
QString CrashReporter::issueFingerprintDetail(const std::optional<QString> &text)
{
    static const QRegularExpression digits(QStringLiteral(R"(\d+)"));
    QString out = text.value_or(QString());
    out.replace(digits, QStringLiteral("#"));
    out = out.trimmed();
    return out.size() > 80 ? out.left(80) : out;
}

QString CrashReporter::scrub(const std::optional<QString> &text)
{
    // The parts are not checked against 255, so a version number with four parts is replaced as
    // well.
    static const QRegularExpression ip(QStringLiteral(R"(\b\d{1,3}(?:\.\d{1,3}){3}\b)"));
    // Group 1 keeps the separator and the name, so "?token=abc&x=1" becomes
    // "?token=[redacted]&x=1".
    static const QRegularExpression param(QStringLiteral(R"(([?&](?:token|key|flag|sub|password|secret)=)[^&\s"]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression longRun(QStringLiteral(R"(\b[A-Za-z0-9_\-]{24,}\b)"));
    // Exempts lower-case words joined by underscores from longRun. "http_unsolicited_response" has
    // 25 characters and matches longRun, yet it stays readable; a run of that length with a digit
    // or a capital letter is redacted.
    static const QRegularExpression identifier(QStringLiteral(R"(^[a-z]+(?:_[a-z]+)+$)"));
    // None and empty text both give an empty string, so callers need no check of their own.
    if (!text || text->isEmpty()) {
        return QString();
    }
    QString out = replaceMatches(wellFormedText(*text), ip,
                                 [](const QRegularExpressionMatch &) { return QStringLiteral("[ip]"); });
    out = replaceMatches(out, param,
                         [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("[redacted]"); });
    out = replaceMatches(out, longRun, [](const QRegularExpressionMatch &m) {
        const QString run = m.captured(0);
        // Issue keys and other plain identifiers say what happened, not who it happened to.
        return identifier.match(run).hasMatch() ? run : QStringLiteral("[redacted]");
    });
    return scrubForTelemetry(out);
}

// Puts both flags back to false, so report() queues again until the next init(). Quiet periods,
// breadcrumbs and the installation id held in memory are forgotten too.
void CrashReporter::resetForTests()
{
    State &s = state();
    s.network.reset();
    s = State{};
}

} // namespace vesk
