#pragma once

#include <QObject>

#include <memory>

namespace vesk {

// Owns a QObject and hands it to the event loop for deletion. A coroutine that awaits a network reply resumes inside
// the reply's `finished` signal, and Qt still uses the reply (and its manager) after that signal returns: a reply or
// manager that the coroutine deletes on its way out is freed under Qt's feet, which crashed the client at start.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};

template <typename T> using LaterDeleted = std::unique_ptr<T, DeleteLater>;

} // namespace vesk
