#pragma once

#include "core/mihomo_controller.h"
#include "core/mihomo_streams.h"
#include "runtime/clock.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// One HTTP/1.1 answer read off a byte stream: the status, the headers' end and the body, chunked or not.
struct UnixHttpResponse {
    int status = 0;
    QByteArray body;
};
// Nothing while the answer is incomplete; throws ControllerRequestError for bytes that are no HTTP answer.
std::optional<UnixHttpResponse> parseUnixHttpResponse(const QByteArray &bytes, bool streamClosed);

// Decodes the chunks of a chunked body as they arrive; each complete chunk's data is appended to `out` and
// consumed from `buffer`. False for malformed chunk framing; `finished` is set by the last (empty) chunk.
bool takeChunks(QByteArray &buffer, QByteArray &out, bool &finished);

// The core's controller over its Unix socket: the same REST operations, each a request of its own on a fresh
// connection, with no secret (the core serves its Unix socket without one; the file's owner-only mode guards it).
class UnixSocketController final : public MihomoController {
public:
    explicit UnixSocketController(QString socketPath);

    Task<Reply> request(QByteArray method, QString path, QueryItems query = {}, std::optional<Json> body = std::nullopt,
                        std::chrono::milliseconds receiveLimit = receiveTimeout) override;

    static constexpr qsizetype kMaxReplyBytes = 32 * 1024 * 1024;

private:
    QString socketPath;
};

// The core's traffic stream over its Unix socket, as newline-delimited documents of a chunked reply. Samples
// that cannot be read are skipped; the end of the stream, a refused connection or malformed framing ends it
// once (onDone). Destroying it ends it silently.
class UnixTrafficStream : public QObject {
    Q_OBJECT
public:
    UnixTrafficStream(const QString &socketPath, std::function<void(const TrafficSample &)> onSample,
                      std::function<void()> onDone, QObject *parent = nullptr);
    ~UnixTrafficStream() override;

    static constexpr qsizetype kMaxPendingBytes = 1024 * 1024;

private:
    void onReadable();
    void finish();

    QLocalSocket socket;
    std::function<void(const TrafficSample &)> onSample;
    std::function<void()> onDone;
    QByteArray buffer;
    QByteArray lines;
    bool headDone = false;
    bool chunked = false;
    bool finished = false;
};

} // namespace vesk
