#pragma once

// Starts a stand-in built on the HTTP kit on a free loopback port and talks to its control routes, for tests.
// Header-only; every call blocks with bounded waits.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace vesk::test {

// A stand-in's start, its port and its control requests are waited for only against a hang: a sanitizer build on a
// busy machine may take many times longer than on a quiet one, and each wait ends once its answer is there.
inline constexpr int standInLimitMs = 90000;

class StubProcess {
public:
    struct Tls {
        QString certificate;
        QString key;
    };

    // `program`: the stand-in's path; `args`: its own options besides the kit's.
    StubProcess(const QString &program, QStringList args, std::optional<Tls> tls = std::nullopt) : tls(tls)
    {
        const QString portFile = QDir(dir.path()).filePath(QStringLiteral("port"));
        args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0") << QStringLiteral("--port-file")
             << portFile;
        if (tls)
            args << QStringLiteral("--tls-cert") << tls->certificate << QStringLiteral("--tls-key") << tls->key;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForStarted(standInLimitMs))
            throw std::runtime_error("stand-in did not start: " + program.toStdString());
        QDeadlineTimer deadline(standInLimitMs);
        while (!deadline.hasExpired()) {
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly)) {
                listenPort = static_cast<quint16>(file.readAll().toUInt());
                if (listenPort != 0)
                    return;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(10);
        }
        throw std::runtime_error("stand-in did not report its port: " + program.toStdString());
    }
    ~StubProcess()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    StubProcess(const StubProcess &) = delete;
    StubProcess &operator=(const StubProcess &) = delete;

    // A stand-in built beside the stand-in panel, whose path the test main puts in VESK_STAND_IN_PANEL:
    // "object_storage/VeskObjectStorage".
    static QString siblingOfPanel(const QString &relative)
    {
        const QFileInfo panel(qEnvironmentVariable("VESK_STAND_IN_PANEL"));
        return panel.dir().absoluteFilePath(QStringLiteral("../") + relative);
    }
    // The stand-in panel's test certificates: "pinned" is self-signed for 127.0.0.1 and localhost.
    static Tls certificate(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VESK_SOURCE_DIR") + QStringLiteral("/tests/stand-ins/panel/certs/");
        return {dir + name + QStringLiteral(".pem"), dir + name + QStringLiteral(".key")};
    }

    quint16 port() const { return listenPort; }
    bool isTls() const { return tls.has_value(); }
    // "http://127.0.0.1:PORT" (https with TLS), without a trailing "/".
    QString baseUrl() const
    {
        return (tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
               QString::number(listenPort);
    }

    void reset() { control("POST", "/__stub/reset", "{}"); }
    // The requests the stand-in received, oldest first (control requests excluded).
    nlohmann::ordered_json requests() { return nlohmann::ordered_json::parse(control("GET", "/__stub/requests", "")); }

    // One control request; the body of its 200 answer, an exception otherwise.
    std::string control(const QByteArray &method, const QByteArray &path, const std::string &body)
    {
        QSslSocket socket;
        if (tls) {
            socket.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listenPort);
            if (!socket.waitForEncrypted(standInLimitMs))
                throw std::runtime_error("stand-in control: no TLS connection");
        } else {
            socket.connectToHost(QStringLiteral("127.0.0.1"), listenPort);
            if (!socket.waitForConnected(standInLimitMs))
                throw std::runtime_error("stand-in control: no connection");
        }
        const QByteArray payload = QByteArray::fromStdString(body);
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
        QByteArray response;
        QDeadlineTimer deadline(standInLimitMs);
        while (!deadline.hasExpired() && socket.state() != QAbstractSocket::UnconnectedState) {
            if (socket.waitForReadyRead(100))
                response += socket.readAll();
        }
        response += socket.readAll();
        const auto split = response.indexOf("\r\n\r\n");
        if (!response.startsWith("HTTP/1.1 200") || split < 0)
            throw std::runtime_error("stand-in control failed: " + response.left(200).toStdString());
        return response.mid(split + 4).toStdString();
    }

private:
    QTemporaryDir dir;
    QProcess process;
    std::optional<Tls> tls;
    quint16 listenPort = 0;
};

} // namespace vesk::test
