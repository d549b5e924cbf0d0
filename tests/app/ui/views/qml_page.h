#pragma once

#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vesk::test {

// Opens a page, given as QML text that imports QtQuick and Vesk, in a real window of an engine the caller prepared
// (context properties, colours), lets it run (each turn settles the virtual clock and the event loop), runs
// `whileOpen`, closes it, and fails the running test on any QML warning.
// The same, with `whileOpen` given the window and the page's root object, for tests that drive it with mouse events.
inline void openPageInWindowWithoutWarnings(QQmlEngine &engine, const QByteArray &source, QSize size,
                                            VirtualClock &clock,
                                            const std::function<void(QQuickWindow &, QObject &)> &whileOpen)
{
    useMaterialStyle();
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    clearCapturedQtMessages();
    std::unique_ptr<QQuickWindow> window = createApplicationWindow(engine, size);
    ASSERT_NE(window, nullptr);
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    QObject *created = component.beginCreate(engine.rootContext());
    ASSERT_NE(created, nullptr) << component.errorString().toStdString();
    std::unique_ptr<QObject> owned(created);
    qobject_cast<QQuickItem *>(created)->setParentItem(window->contentItem());
    component.completeCreate();
    const auto turn = [&clock] {
        for (int i = 0; i < 20; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    turn();
    if (whileOpen) {
        whileOpen(*window, *owned);
        turn();
    }
    owned.reset();
    window.reset();
    drainEvents();
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
    for (const QString &line : capturedQtMessages()) {
        if (line.contains(QStringLiteral("qml"), Qt::CaseInsensitive))
            ADD_FAILURE() << line.toStdString();
    }
}

inline void openPageWithoutWarnings(QQmlEngine &engine, const QByteArray &source, QSize size, VirtualClock &clock,
                                    const std::function<void()> &whileOpen = {})
{
    openPageInWindowWithoutWarnings(engine, source, size, clock, [&whileOpen](QQuickWindow &, QObject &) {
        if (whileOpen)
            whileOpen();
    });
}

// Pulls a list down by 240 from `from` with the mouse, in steps that `settle` lets the list follow, and calls
// `whileHeld` before letting go.
inline void pullDown(QQuickWindow &window, QPoint from, const std::function<void()> &settle,
                     const std::function<void()> &whileHeld)
{
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(&window, from + QPoint(0, 20 * step), 16);
        settle();
    }
    whileHeld();
    QTest::mouseRelease(&window, Qt::LeftButton, {}, from + QPoint(0, 240), 16);
}

} // namespace vesk::test
