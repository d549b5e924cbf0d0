// The yardstick of the start-up benchmark: a bare Qt Quick window of the client's size and style, which writes
// the file named by VESK_READY_FILE once its first frame is on screen, as the client does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSaveFile>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1100
    height: 720
    visible: true
    title: "bare"
}
)");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    const QString readyFile = qEnvironmentVariable("VESK_READY_FILE");
    bool announced = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (announced || readyFile.isEmpty()) {
            return;
        }
        announced = true;
        QSaveFile file(readyFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(QCoreApplication::applicationPid()));
            file.commit();
        }
    });
    return QGuiApplication::exec();
}
