#pragma once

// Starts the stand-in panel (VeskPanel) on a free loopback port and scripts it, for tests. Header-only;
// every call blocks with bounded waits. The control routes are described in panel_server.h.

#include "stand-ins/http_kit/stub_process.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace vesk::test {

class StubPanel {
public:
    struct Tls {
        QString certificate;
        QString key;
    };

    // mode: "v2board" or "vuzuzi"; with TLS the panel serves https with that certificate; with a state file the
    // panel takes what users changed from it and keeps their changes there.
    explicit StubPanel(const QString &mode, std::optional<Tls> tls = std::nullopt, const QString &stateFile = {})
        : tls(tls)
    {
        const QString portFile = QDir(dir.path()).filePath(QStringLiteral("port"));
        QStringList args = {QStringLiteral("--mode"),      mode,
                            QStringLiteral("--listen"),    QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--port-file"), portFile};
        if (tls) {
            args << QStringLiteral("--tls-cert") << tls->certificate << QStringLiteral("--tls-key") << tls->key;
        }
        if (!stateFile.isEmpty()) {
            args << QStringLiteral("--state-file") << stateFile;
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(executablePath(), args);
        if (!process.waitForStarted(standInLimitMs)) {
            throw std::runtime_error("VeskPanel did not start: " + executablePath().toStdString());
        }
        QDeadlineTimer deadline(standInLimitMs);
        while (!deadline.hasExpired()) {
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly)) {
                listenPort = static_cast<quint16>(file.readAll().toUInt());
                if (listenPort != 0) {
                    return;
                }
            }
            if (process.state() == QProcess::NotRunning) {
                break;
            }
            QThread::msleep(10);
        }
        throw std::runtime_error("VeskPanel did not report its port");
    }
    ~StubPanel()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    StubPanel(const StubPanel &) = delete;
    StubPanel &operator=(const StubPanel &) = delete;

    static QString executablePath()
    {
        // The test main sets VESK_STAND_IN_PANEL to the stand-in's build output.
        return qEnvironmentVariable("VESK_STAND_IN_PANEL");
    }

    quint16 port() const { return listenPort; }
    // "http://127.0.0.1:PORT" (https with TLS), without a trailing "/".
    QString baseUrl() const
    {
        return (tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
               QString::number(listenPort);
    }

    // {"METHOD /api/v1/path": {"status", "json" | "body", "headers", "delayMs", "bodyDelayMs", "resetAfterBytes",
    //                          "drop", "redirect", "times", "fill", "padBytes"} | null}
    // An entry with a delay and no answer of its own delays the panel's usual answer. "fill" ({"at": "/data",
    // "count": n, "item": {...}}) adds n copies of the item after the list at that place of "json", their ids
    // counting on from its length;
    // "padBytes" adds that many blanks after the body.
    void script(const nlohmann::ordered_json &routes)
    {
        control("POST", "/__stub/script", nlohmann::ordered_json{{"routes", routes}}.dump());
    }
    void reset() { control("POST", "/__stub/reset", "{}"); }
    // Sets fields of the demo user: {"expired_at": seconds | null, "banned": 1, …}.
    void patchUser(const nlohmann::ordered_json &fields) { control("POST", "/__stub/user", fields.dump()); }
    // Support answers a ticket: {"id": n, "message": "…"}; without an id the newest open ticket.
    void staffReply(const nlohmann::ordered_json &fields) { control("POST", "/__stub/ticket-reply", fields.dump()); }
    // Replaces the panel's notices (wire records: id, title, content, show, img_url, tags, created_at, …).
    void setNotices(const nlohmann::ordered_json &list) { control("POST", "/__stub/notices", list.dump()); }
    // Replaces the demo user's commission records (id, trade_no, order_amount, get_amount, commission_status,
    // created_at), served ten to a page.
    void setCommissions(const nlohmann::ordered_json &list) { control("POST", "/__stub/commissions", list.dump()); }
    // Adds orders of the demo user: [{"status": n, "total_amount": n, "payment_id": n, "age_seconds": n, …}], or
    // one such object.
    void addOrders(const nlohmann::ordered_json &orders)
    {
        control("POST", "/__stub/orders", nlohmann::ordered_json{{"orders", orders}}.dump());
    }
    // Plan orders spend the demo user's balance first (the total drops by it, "balance_amount" records it, a
    // cancellation gives it back), as the panels do; off at start.
    void spendBalance(bool on)
    {
        control("POST", "/__stub/payment", nlohmann::ordered_json{{"spend_balance", on}}.dump());
    }
    // Whether a page payment (card) is paid by itself at the first look after its checkout, as when the user paid
    // in the browser; on at start.
    void pagePaysItself(bool on)
    {
        control("POST", "/__stub/payment", nlohmann::ordered_json{{"page_pays_itself", on}}.dump());
    }
    // A paid order stays "being activated" (status 1) for this many readings of its status (detail or check) before
    // it completes; also applies to the orders being activated now. None: the stand-in's usual pace.
    void keepActivating(std::optional<int> readings)
    {
        control("POST", "/__stub/payment",
                nlohmann::ordered_json{
                    {"activating_readings", readings ? nlohmann::ordered_json(*readings) : nlohmann::ordered_json()}}
                    .dump());
    }
    // How subscriptions answer: {"key": the "vesk" variant's key, "wrap": true for {"data": …}, "yaml": profile}.
    void setSubscription(const nlohmann::ordered_json &fields)
    {
        control("POST", "/__stub/subscription", fields.dump());
    }
    // A second port serving the same routes and state over plain HTTP; with tlsFailure, a port that breaks every
    // TLS handshake.
    quint16 openMirror(bool tlsFailure = false)
    {
        return static_cast<quint16>(nlohmann::ordered_json::parse(control(
            "POST", "/__stub/mirror", nlohmann::ordered_json{{"tlsFailure", tlsFailure}}.dump()))["port"]
                                        .get<int>());
    }
    // The test certificates (generate.sh beside them): "pinned", "unpinned", "expired".
    static Tls certificate(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VESK_SOURCE_DIR") + QStringLiteral("/tests/stand-ins/panel/certs/");
        return {dir + name + QStringLiteral(".pem"), dir + name + QStringLiteral(".key")};
    }

    // Puts `text` (its "{key}" replaced by the field's name) before every string of the API's JSON answers
    // outside /passport/, except the fields named in `keep` and those whose name ends in "url"; an empty text
    // stops it.
    void plant(const QString &text, const QStringList &keep = {})
    {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        if (!text.isEmpty()) {
            body["text"] = text.toStdString();
            body["keep"] = nlohmann::ordered_json::array();
            for (const QString &name : keep) {
                body["keep"].push_back(name.toStdString());
            }
        }
        control("POST", "/__stub/plant", body.dump());
    }

    // The requests the panel received, oldest first (control requests excluded).
    nlohmann::ordered_json requests() { return nlohmann::ordered_json::parse(control("GET", "/__stub/requests", "")); }

private:
    std::string control(const QByteArray &method, const QByteArray &path, const std::string &body)
    {
        QSslSocket socket;
        if (tls) {
            socket.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listenPort);
            if (!socket.waitForEncrypted(standInLimitMs)) {
                throw std::runtime_error("stand-in panel control: no TLS connection");
            }
        } else {
            socket.connectToHost(QStringLiteral("127.0.0.1"), listenPort);
            if (!socket.waitForConnected(standInLimitMs)) {
                throw std::runtime_error("stand-in panel control: no connection");
            }
        }
        const QByteArray payload = QByteArray::fromStdString(body);
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
        QByteArray response;
        QDeadlineTimer deadline(standInLimitMs);
        while (!deadline.hasExpired() && socket.state() != QAbstractSocket::UnconnectedState) {
            if (socket.waitForReadyRead(100)) {
                response += socket.readAll();
            }
        }
        response += socket.readAll();
        const auto split = response.indexOf("\r\n\r\n");
        if (!response.startsWith("HTTP/1.1 200") || split < 0) {
            throw std::runtime_error("stand-in panel control failed: " + response.left(200).toStdString());
        }
        return response.mid(split + 4).toStdString();
    }

    QTemporaryDir dir;
    QProcess process;
    std::optional<Tls> tls;
    quint16 listenPort = 0;
};

} // namespace vesk::test
