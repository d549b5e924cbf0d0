#include "die_with_parent.h"
#include "stand_in_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

#include <cstdio>

namespace vesk::stub {

int runStandIn(int argc, char **argv, const QList<QCommandLineOption> &extraOptions, const StubServerFactory &make)
{
    vesk::stub::dieWithParent();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("host:port"), QStringLiteral("address"),
                                    QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("where the bound port is written"),
                                      QStringLiteral("file"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate"),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("PEM private key"), QStringLiteral("file"));
    parser.addOptions({listen, portFile, cert, key});
    parser.addOptions(extraOptions);
    // Ends the process itself on --help or an unknown option, so the code below sees only parsed
    // arguments.
    parser.process(app);

    QTextStream err(stderr);
    std::optional<QSslConfiguration> tls;
    // The certificate option alone switches TLS on, and the key file must then be readable too; a
    // key without a certificate is ignored.
    if (parser.isSet(cert)) {
        QFile certFile(parser.value(cert));
        QFile keyFile(parser.value(key));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            err << "cannot read the TLS certificate or key\n";
            return 2;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls = config;
    }
    QString error;
    const std::unique_ptr<StubHttpServer> server = make(parser, tls, error);
    if (!server) {
        err << error << "\n";
        return 2;
    }
    if (const QString failed = server->listen(parser.value(listen)); !failed.isEmpty()) {
        err << "listen failed: " << failed << "\n";
        return 1;
    }
    if (parser.isSet(portFile)) {
        // QSaveFile puts the file in place only on commit, so a program polling for it never reads
        // a half-written port.
        QSaveFile file(parser.value(portFile));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(server->port())) < 0 || !file.commit()) {
            err << "cannot write the port file\n";
            return 1;
        }
    }
    std::printf("listening at 127.0.0.1:%u\n", static_cast<unsigned>(server->port()));
    // Standard output is buffered when it is a pipe, so without the flush a waiting parent might
    // not see the line.
    std::fflush(stdout);
    return app.exec();
}

} // namespace vesk::stub
