#include "account/features/ticket/imgbb_service.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "common/utils.h"
#include "desktop/log_export.h"
#include "journey/screen.h"
#include "l10n/locale_name.h"
#include "state/provider_container.h"
#include "ui/account/ticket/ticket_page_model.h"
#include "ui/account/ticket/ticket_ports.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The file dialogs on a plain desktop, in a real window (run under Xvfb, with no platform theme and so no dialog of
// the platform's): the log export's save dialog and the ticket's picture picker are the toolkit's own dialogs, which
// need their QML modules installed. A person presses the dialogs' buttons; the archive is saved and the picture is
// attached.
namespace vesk {
namespace {

// The folder the process runs in, as a person's home: the downloads the save dialog starts in, and the folder the
// picture picker lists first.
QTemporaryDir &home()
{
    static QTemporaryDir dir;
    return dir;
}

bool pumpUntil(const std::function<bool()> &done, int limitMs = 30000)
{
    QElapsedTimer real;
    real.start();
    while (!done() && real.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// The image host: every upload answers with the address of the picture it stored; the requests are kept.
class ImageHost : public QObject {
public:
    ImageHost()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto *buffer = new QByteArray;
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0) {
                        return;
                    }
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(headerEnd).split('\n')) {
                        if (line.toLower().startsWith("content-length:")) {
                            length = line.mid(15).trimmed().toLongLong();
                        }
                    }
                    if (buffer->size() < headerEnd + 4 + length) {
                        return;
                    }
                    requests << *buffer;
                    const QByteArray body = R"({"success":true,"data":{"url":"https://i.example/shot.png"}})";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    QList<QByteArray> requests;

private:
    QTcpServer server;
};

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\n"
                          "ApplicationWindow { width: 900; height: 700; visible: true }",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        DialogService::instance().setRootWindow(window.get());
    }
    void TearDown() override
    {
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
    }

    // Presses the shown control labelled `label` once it is there; false when it never shows.
    bool press(const QString &label)
    {
        QQuickItem *control = nullptr;
        pumpUntil([&] {
            control = journey::findControl(window.get(), label);
            return control && journey::isStill(window.get(), control);
        });
        if (!control) {
            ADD_FAILURE() << "no control \"" << label.toStdString()
                          << "\"; shown: " << journey::describeScreen(window.get()).toStdString();
            return false;
        }
        return journey::click(window.get(), control);
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QList<QQmlError> warnings;
};

TEST_F(FileDialogs, TheLogExportIsSavedThroughTheSaveDialog)
{
    QTemporaryDir boot;
    LogExportSources sources;
    sources.selfTest = []() -> Task<QString> { co_return QStringLiteral("self-test: fine"); };
    sources.sessionLog = [] { return QStringList{QStringLiteral("a line of this run")}; };
    sources.appVersion = QStringLiteral("1.0.0");
    sources.bootFolder = boot.path();
    std::optional<bool> saved;
    const auto exporting = [&]() -> Task<void> { saved = co_await exportLogs(sources); };
    Task<void> running = exporting();

    // The dialog offers the archive's name in the downloads folder; a person saves it there.
    ASSERT_TRUE(press(QStringLiteral("Save")));
    ASSERT_TRUE(pumpUntil([&] { return saved.has_value(); })) << journey::describeScreen(window.get()).toStdString();
    EXPECT_TRUE(*saved);
    QFile archive(QDir(home().filePath(QStringLiteral("Downloads"))).filePath(utils::logFile()));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly)) << archive.fileName().toStdString();
    EXPECT_TRUE(archive.read(2) == "PK") << "a zip archive";
}

TEST_F(FileDialogs, APictureIsAttachedThroughThePicturePicker)
{
    ASSERT_TRUE(QImage(QSize(8, 8), QImage::Format_RGB32).save(home().filePath(QStringLiteral("shot.png"))));
    ImageHost host;
    account::ImgBBService::setUploadHost(host.url());
    QStringList errors;
    account::TicketPorts ports;
    ports.imgbbApiKey = [] { return QStringLiteral("key"); };
    ports.showError = [&](const QString &text) { errors << text; };
    account::setTicketPorts(ports);
    ProviderContainer state;
    account::CreateTicketSheetModel sheet(state);
    sheet.pickAndUploadImage();

    // The picker lists the pictures of the folder it starts in; a person picks one and opens it.
    ASSERT_TRUE(press(QStringLiteral("shot.png")));
    ASSERT_TRUE(press(QStringLiteral("Open")));
    EXPECT_TRUE(pumpUntil([&] { return !sheet.uploading(); })) << journey::describeScreen(window.get()).toStdString();
    EXPECT_EQ(sheet.images(), QStringList{QStringLiteral("https://i.example/shot.png")})
        << errors.join(u'|').toStdString();
    ASSERT_EQ(host.requests.size(), 1);
    EXPECT_TRUE(host.requests[0].contains("image=")) << "the picture's bytes were sent";
    account::setTicketPorts({});
}

} // namespace
} // namespace vesk

int main(int argc, char **argv)
{
    // A person's home of the test's own: the save dialog starts in its downloads, the picker in the folder the
    // program runs in.
    const QString home = vesk::home().path();
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    QDir::setCurrent(home);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
