/*
 * Sorts the core's log text and passes it on. One part decides whether a line is worth a notice,
 * by known noise and by how recently the same text was shown. Another reduces failed dials to a
 * small key, counts them within a time window and releases a snapshot that can be written as tags
 * or as one line of detail. The message bus turns JSON log messages into Log entries for its
 * listeners, one message at a time.
 */
#include "core/core_messages.h"

#include "enum/enum.h"
#include "runtime/clock.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <numeric>

namespace vesk {

namespace {

bool containsAny(const QString &text, std::initializer_list<QStringView> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](QStringView needle) { return text.contains(needle); });
}

qint64 messagesNowMs()
{
    return Clock::instance().monotonicMs();
}

} // namespace

bool isCoreLogNotifyNoise(const QString &payload)
{
    if (containsAny(payload, {u"Health Check FAILED", u"URL test FAILED", u"generate_204", u"context deadline exceeded",
                              u"failed to get the second response"}))
        return true;
    // A connection tag or a network error alone is not enough. "[TCP] dial DIRECT error: EOF" is
    // noise, while a "[TCP]" line that reports no error passes this check.
    if (containsAny(payload, {u"[TCP]", u"[UDP]", u"[TCP CONNECT]"}) &&
        containsAny(payload, {u" error: ", u"dial ", u"connection reset", u"reset by peer", u"broken pipe",
                              u"use of closed network connection", u"EOF", u"i/o timeout", u"connection refused"}))
        return true;
    if (containsAny(payload,
                    {u"reset by peer", u"broken pipe", u"use of closed network connection", u"ICMP echo",
                     u"read udp 0.0.0.0:0", u"batch read packet", u"file already closed", u"bad file descriptor",
                     u"operation on non-socket", u"[Sniffer]", u"may not have any sent data",
                     u"External controller listen error", u"Only one usage of each socket address",
                     u"address already in use", u"bind: permission denied"}))
        return true;
    if (payload.contains(u"External controller") && payload.contains(u"Server closed"))
        return true;
    if (payload.contains(u"http: Server closed"))
        return true;
    if (payload.contains(u"add route") && payload.contains(u"file exists"))
        return true;
    // Other TUN start errors are not treated as noise here, because only the "file exists" variant
    // is matched.
    return payload.contains(u"Start TUN listening error") && payload.contains(u"file exists");
}

bool CoreNotifyThrottle::shouldNotify(const QString &text)
{
    const qint64 now = messagesNowMs();
    const auto last = lastShown.constFind(text);
    // A suppressed repeat does not renew the stored time. A text that keeps coming is therefore
    // shown again once a full window has passed since it was last shown, instead of staying silent
    // for good.
    if (last != lastShown.cend() && now - *last < kWindow.count())
        return false;
    // Checked before the insertion, so the map holds at most kMaxTexts + 1 entries. Expired texts
    // go first; if too many are still fresh, all are forgotten, and a text shown a moment ago may
    // then appear again.
    if (lastShown.size() > kMaxTexts) {
        lastShown.removeIf([now](const auto &entry) { return now - entry.value() >= kWindow.count(); });
        if (lastShown.size() > kMaxTexts)
            lastShown.clear();
    }
    lastShown.insert(text, now);
    return true;
}

namespace {

QString reasonTag(DialReason reason)
{
    switch (reason) {
    case DialReason::dnsResolveFailed:
        return QStringLiteral("dns_resolve_failed");
    case DialReason::connectionRefused:
        return QStringLiteral("connection_refused");
    case DialReason::connectionReset:
        return QStringLiteral("connection_reset");
    case DialReason::ioTimeout:
        return QStringLiteral("io_timeout");
    case DialReason::networkUnreachable:
        return QStringLiteral("network_unreachable");
    case DialReason::noRouteToHost:
        return QStringLiteral("no_route_to_host");
    case DialReason::deadlineExceeded:
        return QStringLiteral("deadline_exceeded");
    case DialReason::canceled:
        return QStringLiteral("canceled");
    case DialReason::other:
        break;
    }
    return QStringLiteral("other");
}

DialReason dialReason(const QString &line)
{
    const QString lower = line.toLower();
    // The order decides when a line names several causes. Cancellation comes first because feed
    // ignores such lines, and the general deadline text comes last: "dns resolve failed: context
    // deadline exceeded" is dnsResolveFailed.
    if (containsAny(lower, {u"operation was canceled", u"context canceled"}))
        return DialReason::canceled;
    if (containsAny(lower, {u"dns resolve failed", u"can't resolve ip"}))
        return DialReason::dnsResolveFailed;
    if (lower.contains(u"connection refused"))
        return DialReason::connectionRefused;
    if (containsAny(lower, {u"connection reset", u"reset by peer"}))
        return DialReason::connectionReset;
    if (lower.contains(u"i/o timeout"))
        return DialReason::ioTimeout;
    if (lower.contains(u"network is unreachable"))
        return DialReason::networkUnreachable;
    if (lower.contains(u"no route to host"))
        return DialReason::noRouteToHost;
    if (lower.contains(u"context deadline exceeded"))
        return DialReason::deadlineExceeded;
    return DialReason::other;
}

} // namespace

QString DialFailureKey::tag() const
{
    return models::toJsonName(transport) + u'/' + models::toJsonName(outbound) + u'/' + reasonTag(reason);
}

std::optional<DialFailureKey> classifyDialFailure(const QString &line)
{
    if (!line.contains(u" error: "))
        return std::nullopt;
    // Captures the word after "dial " up to the next blank, so "dial DIRECT (match" gives DIRECT.
    // The expression is static and built only once.
    static const QRegularExpression dial(QStringLiteral("dial (\\S+)"));
    const QRegularExpressionMatch match = dial.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    DialFailureKey key;
    // A line with neither tag keeps the key's default transport.
    if (line.contains(u"[TCP]"))
        key.transport = DialTransport::tcp;
    else if (line.contains(u"[UDP]"))
        key.transport = DialTransport::udp;
    const QString outbound = match.captured(1);
    // Any other outbound name leaves the default in place. The name itself does not enter the key,
    // so failures through different nodes are counted together.
    if (outbound == u"DIRECT")
        key.outbound = DialOutbound::direct;
    else if (outbound == u"REJECT" || outbound == u"REJECT-DROP")
        key.outbound = DialOutbound::reject;
    key.reason = dialReason(line);
    return key;
}

int DialFailureWatch::total() const
{
    return std::accumulate(counts.begin(), counts.end(), 0,
                           [](int sum, const auto &entry) { return sum + entry.second; });
}

void DialFailureWatch::reset()
{
    counts.clear();
    // Clearing the last report as well lets the next one go out without waiting for the gap.
    windowStart.reset();
    lastReport.reset();
}

std::optional<DialFailureSnapshot> DialFailureWatch::feed(const QString &line)
{
    const std::optional<DialFailureKey> key = classifyDialFailure(line);
    // A cancelled dial was given up by its caller and says nothing about the network, so it
    // neither counts nor opens a window.
    if (!key || key->reason == DialReason::canceled)
        return std::nullopt;
    const qint64 now = messagesNowMs();
    // The window is fixed, not sliding: it starts with its first counted failure, and a later
    // failure beyond kWindow discards the old counts before it is counted itself.
    if (!windowStart || now - *windowStart > kWindow.count()) {
        counts.clear();
        windowStart = now;
    }
    const auto found =
        std::find_if(counts.begin(), counts.end(), [&](const auto &entry) { return entry.first == *key; });
    if (found == counts.end())
        counts.emplace_back(*key, 1);
    else
        ++found->second;
    // When the threshold is reached too soon after the last report, the counts stay and keep
    // growing. A later failure releases them once the gap is over, unless the window has expired
    // by then.
    if (total() >= kThreshold && (!lastReport || now - *lastReport >= kReportGap.count())) {
        lastReport = now;
        DialFailureSnapshot snapshot = std::move(counts);
        // A moved-from container has no guaranteed content, so it is emptied explicitly before the
        // new window begins.
        counts.clear();
        windowStart = now;
        return snapshot;
    }
    return std::nullopt;
}

DialFailureWatch &dialFailureWatch()
{
    static DialFailureWatch watch;
    return watch;
}

QMap<QString, QString> dialFailureTags(const DialFailureSnapshot &snapshot)
{
    // The code below takes the first entry, which an empty snapshot does not have.
    if (snapshot.empty())
        return {};
    int total = 0;
    const std::pair<DialFailureKey, int> *dominant = &snapshot.front();
    for (const auto &entry : snapshot) {
        total += entry.second;
        // The strict comparison lets the earlier entry win a tie: counts of 3, 5 and 5 give a
        // total of 13, 3 kinds and the second entry as dominant.
        if (entry.second > dominant->second)
            dominant = &entry;
    }
    return {{QStringLiteral("dial_fail_total"), QString::number(total)},
            {QStringLiteral("dial_fail_kinds"), QString::number(snapshot.size())},
            {QStringLiteral("dial_fail_dominant"), dominant->first.tag()},
            {QStringLiteral("dial_fail_dominant_count"), QString::number(dominant->second)}};
}

QString dialFailureDetail(const DialFailureSnapshot &snapshot)
{
    QStringList items;
    for (const auto &[key, count] : snapshot)
        items << key.tag() + u'×' + QString::number(count);
    return items.join(u' ');
}

void MihomoMessage::add(const Json &message)
{
    pending.push_back(message);
    // A listener may add a message while one is being delivered. It is only queued then, and the
    // outer call delivers it afterwards, so all listeners are told of the first message before the
    // second.
    if (dispatching)
        return;
    dispatching = true;
    while (!pending.empty()) {
        // Taken out of the queue before dispatching, since listeners may append to the queue
        // meanwhile.
        const Json next = std::move(pending.front());
        pending.pop_front();
        dispatch(next);
    }
    dispatching = false;
}

void MihomoMessage::dispatch(const Json &message)
{
    if (!message.is_object() || message.empty())
        return;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string() || type->get<std::string>() != "log")
        return;
    models::Log log;
    log.logLevel = models::LogLevel::app;
    // Missing or malformed data does not drop the message: an unreadable level becomes app, and
    // without a readable payload the entry keeps its default one.
    if (const auto data = message.find("data"); data != message.end() && data->is_object()) {
        if (const auto level = data->find("LogLevel"); level != data->end() && level->is_string())
            log.logLevel = models::fromJsonName<models::LogLevel>(QString::fromStdString(level->get<std::string>()))
                               .value_or(models::LogLevel::app);
        if (const auto payload = data->find("Payload"); payload != data->end() && payload->is_string())
            log.payload = QString::fromStdString(payload->get<std::string>());
    }
    log.dateTime = models::Log::formatLogDateTime(Clock::instance().now());
    // A listener may remove itself (or another) while being told.
    const QList<AppMessageListener *> current = listeners;
    for (AppMessageListener *listener : current) {
        // The copy may still name a listener that was removed during this round, and its object
        // may be gone, so it is checked against the live list before the call. One added during
        // the round is first told of the next message.
        if (listeners.contains(listener))
            listener->onLog(log);
    }
}

void MihomoMessage::addListener(AppMessageListener *listener)
{
    // Null and repeated registrations are ignored, so a listener is told once per message.
    if (listener && !listeners.contains(listener))
        listeners.append(listener);
}

void MihomoMessage::removeListener(AppMessageListener *listener)
{
    listeners.removeAll(listener);
}

MihomoMessage &clashMessage()
{
    static MihomoMessage bus;
    return bus;
}

} // namespace vesk
