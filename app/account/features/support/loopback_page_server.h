#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace vesk::account {

// Serves one generated page to this machine's own web view or browser. It listens on 127.0.0.1 only, at a port
// the system picks, and answers only the unguessable path of its URL (128 random bits) for a Host header that
// names this port on 127.0.0.1 or localhost, so that neither another local program that guesses the port nor a
// web page that rebinds a name to the loopback address can read the page.
class LoopbackPageServer : public QObject {
public:
    // The largest request head read; a longer one is refused and its connection closed.
    static constexpr qsizetype maxRequestHead = 16 * 1024;

    explicit LoopbackPageServer(QByteArray html, QObject *parent = nullptr);
    ~LoopbackPageServer() override;

    // false when no loopback port could be bound; the error text is then in errorString().
    bool start();
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return error; }
    // "http://localhost:<port>/<random path>"; empty before start().
    QUrl url() const;

private:
    void accept();
    void serve(QTcpSocket *socket);

    QTcpServer *server = nullptr;
    QByteArray page;
    QString path;
    QString error;
};

} // namespace vesk::account
