// VeskPanel: the stand-in for the provider's panel (V2Board or VUzuzi family) on loopback, for tests and
// local runs. Usage: VeskPanel --mode v2board|vuzuzi --listen 127.0.0.1:PORT [--port-file FILE]
//                              [--tls-cert PEM --tls-key PEM] [--state-file FILE]
// Port 0 binds a free port; the bound port is printed ("listening at 127.0.0.1:PORT") and written to the port file.
// With a state file, what users change (sign-ins, purchases, orders, tickets, ...) outlives the process.
#include "../http_kit/die_with_parent.h"
#include "panel_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSslKey>
#include <QTextStream>

#include <cstdio>

// Options, TLS files and saved state are dealt with before the socket opens, so the first request
// already meets the finished setup. Returns 2 for an unknown mode or unreadable TLS files, 1 when
// listening or writing the port file fails, and otherwise the event loop's exit code.
int main(int argc, char **argv)
{
    vesk::stub::dieWithParent();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("v2board or vuzuzi"), QStringLiteral("mode"),
                                  QStringLiteral("v2board"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("host:port"), QStringLiteral("address"),
                                    QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("where the bound port is written"),
                                      QStringLiteral("file"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate"),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("PEM private key"), QStringLiteral("file"));
    const QCommandLineOption stateFile(QStringLiteral("state-file"),
                                       QStringLiteral("where what users change is kept between runs"),
                                       QStringLiteral("file"));
    parser.addOptions({mode, listen, portFile, cert, key, stateFile});
    // Ends the process by itself on --help or an unknown option.
    parser.process(app);

    QTextStream err(stderr);
    const QString modeName = parser.value(mode).toLower();
    if (modeName != QLatin1String("v2board") && modeName != QLatin1String("vuzuzi")) {
        err << "unknown mode: " << modeName << "\n";
        return 2;
    }
    std::optional<QSslConfiguration> tls;
    // The certificate option is what turns HTTPS on. Given without --tls-key, the key file has an
    // empty name, fails to open and ends the start with 2.
    if (parser.isSet(cert)) {
        QFile certFile(parser.value(cert));
        QFile keyFile(parser.value(key));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            err << "cannot read the TLS certificate or key\n";
            return 2;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        // Read as an RSA key in PEM form, so the certificate has to belong to an RSA key pair.
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls = config;
    }
    vesk::stub::PanelServer server(
        modeName == QLatin1String("vuzuzi") ? vesk::stub::PanelMode::vuzuzi : vesk::stub::PanelMode::v2board, tls);
    if (parser.isSet(stateFile)) {
        // A state file that cannot be used is reported but does not stop the start. The flush is
        // needed because the stream would otherwise hold the text while the event loop runs.
        if (const QString fault = server.useStateFile(parser.value(stateFile)); !fault.isEmpty()) {
            err << fault << "\n";
            err.flush();
        }
    }
    if (const QString error = server.listen(parser.value(listen)); !error.isEmpty()) {
        err << "listen failed: " << error << "\n";
        return 1;
    }
    if (parser.isSet(portFile)) {
        // QSaveFile writes to a temporary file and renames it on commit, so a test polling for the
        // port file finds either no new file or the whole number. It is written after listen, when
        // the port is known.
        QSaveFile file(parser.value(portFile));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(server.port())) < 0 || !file.commit()) {
            err << "cannot write the port file\n";
            return 1;
        }
    }
    std::printf("listening at 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    // Output to a pipe is buffered in blocks; without the flush a waiting parent would not see the
    // line while the loop runs.
    std::fflush(stdout);
    return app.exec();
}
