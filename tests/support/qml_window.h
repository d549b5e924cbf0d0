#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSize>

#include <memory>

namespace vesk::test {

// Qt Quick Controls in the client's Material style; the style can be chosen only before the first Qt Quick
// Controls import of the process, so every test that shows controls calls this first.
void useMaterialStyle();

// An ApplicationWindow of a size, made by an engine that imports the client's module from its resources.
std::unique_ptr<QQuickWindow> createApplicationWindow(QQmlEngine &engine, QSize size);

} // namespace vesk::test
