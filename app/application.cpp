#include "application.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks it up from the pipe.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// Turns SIGTERM and SIGINT into a clean quit of the event loop.
void installQuitOnSignals(QGuiApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier]() {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QGuiApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// When asked through VESK_READY_FILE, writes that file (the process id) once the window exists and the event
// loop runs, so whoever started the client (tests, scripts) knows when it is up without guessing a delay.
void announceReadiness(const QQmlApplicationEngine &engine)
{
    const QString path = qEnvironmentVariable("VESK_READY_FILE");
    if (path.isEmpty() || engine.rootObjects().isEmpty()) {
        return;
    }
    QTimer::singleShot(0, [path]() {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(QCoreApplication::applicationPid())) < 0 || !file.commit()) {
            QTextStream(stderr) << "Talmir: cannot write the ready file " << path << "\n";
        }
    });
}

} // namespace

int runApplication(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QTextStream(stderr) << "Talmir: no display found, running on the offscreen platform\n";
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vesk"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Talmir"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vesk"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    installQuitOnSignals(app);

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/Main.qml")));
    announceReadiness(engine);
    return QGuiApplication::exec();
}

} // namespace vesk
