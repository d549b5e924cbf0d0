#include "support/qml_window.h"

#include <QQmlComponent>
#include <QQuickStyle>

namespace vesk::test {

void useMaterialStyle()
{
    // Another test of the process may have chosen it already; choosing it again after a load is an error.
    if (QQuickStyle::name() != QLatin1String("Material")) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
}

std::unique_ptr<QQuickWindow> createApplicationWindow(QQmlEngine &engine, QSize size)
{
    useMaterialStyle();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                     "ApplicationWindow { width: %1; height: %2 }")
                          .arg(size.width())
                          .arg(size.height())
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) {
        qWarning().noquote() << "test window:" << component.errorString();
    }
    return window;
}

} // namespace vesk::test
