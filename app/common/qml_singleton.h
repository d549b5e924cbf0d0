#pragma once

#include <QPointer>
#include <QQmlEngine>

namespace vesk {

// The one object of a type that both C++ and QML use as a singleton. A QML engine deletes the singleton it was
// handed when it goes, whatever its ownership, so the pointer is guarded: a later engine (a test's) gets a fresh
// object from `make` instead of the deleted one.
//
// This Qt builds a QML_SINGLETON with its default constructor whenever the type has one and never calls its
// create(); a type served this way must therefore not be default-constructible (see the static_asserts).
template <typename T>
T &sharedQmlSingleton(T *(*make)())
{
    static QPointer<T> object;
    if (object.isNull()) {
        object = make();
    }
    return *object;
}

// For a singleton's create(): hands the engine the object C++ already uses, owned by C++.
template <typename T>
T *handToQmlEngine(T &object)
{
    QQmlEngine::setObjectOwnership(&object, QQmlEngine::CppOwnership);
    return &object;
}

} // namespace vesk
