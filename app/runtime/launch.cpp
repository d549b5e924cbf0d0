#include "runtime/launch.h"

#include <QtGlobal>

#include <utility>

namespace vesk {
namespace {

UncaughtErrorHandler &handlerSlot()
{
    static UncaughtErrorHandler handler;
    return handler;
}

Task<void> runOwned(std::function<Task<void>()> fn)
{
    co_await fn();
}

} // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    return std::exchange(handlerSlot(), std::move(handler));
}

QString describeError(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("no error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const OwnerGone &) {
        return QStringLiteral("owner gone");
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportUncaught(const QString &where, std::exception_ptr error)
{
    // A task whose owner went ended on purpose: nobody is left to tell.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const OwnerGone &) {
        return;
    } catch (...) {
    }
    // A copy: the handler may install another one while it runs, which would destroy it mid-call.
    const UncaughtErrorHandler handler = handlerSlot();
    if (handler) {
        try {
            handler(where, error);
            return;
        } catch (...) {
            // A failing handler must not take the process down; fall back to the Qt log below.
        }
    }
    qCritical("uncaught error in %s: %s", qUtf8Printable(where), qUtf8Printable(describeError(error)));
}

void runGuarded(const QString &where, const std::function<void()> &fn) noexcept
{
    try {
        fn();
    } catch (...) {
        reportUncaught(where, std::current_exception());
    }
}

void launch(const QString &where, std::function<Task<void>()> fn)
{
    launch(where, runOwned(std::move(fn)));
}

} // namespace vesk
