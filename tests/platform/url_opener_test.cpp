#include "platform/url_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vesk::platform {
namespace {

// Runs the event loop until the opener answered; the limit only bounds a hung run.
std::optional<std::optional<QString>> answerOf(UrlOpener &opener, const QUrl &url)
{
    std::optional<std::optional<QString>> answer;
    opener.open(url, [&answer](std::optional<QString> failure) { answer = std::move(failure); });
    QElapsedTimer real;
    real.start();
    while (!answer && real.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return answer;
}

// A stand-in for xdg-open: a script that records its arguments and then does `body`.
QString script(QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(XdgUrlOpener, TheHandlersExitTellsWhetherTheAddressWasTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl url(QStringLiteral("https://example.org/pay?id=1&x=a b"));
    struct Case {
        const char *name;
        QByteArray body;
        bool taken;
    };
    // xdg-open ends with 3 when no tool can open the address (no browser) and 4 when the one it found failed. The
    // handler's exit is awaited however long it takes.
    const Case cases[] = {
        {"a handler took it", "exit 0", true},
        {"no browser", "exit 3", false},
        {"the handler failed", "exit 4", false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString program = script(dir, QString::fromLatin1(each.name).replace(u' ', u'-'), each.body);
        XdgUrlOpener opener(program, 600000);
        const auto answer = answerOf(opener, url);
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(!answer->has_value(), each.taken) << answer->value_or(QString()).toStdString();
        QFile args(program + QStringLiteral(".args"));
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        EXPECT_EQ(args.readAll(), url.toEncoded() + '\n') << "one argument: the encoded address";
    }
    XdgUrlOpener missing(dir.filePath(QStringLiteral("no-such-program")), 600000);
    const auto answer = answerOf(missing, url);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->has_value()) << "a program that cannot start took nothing";
    // The processes are let go of once they answered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(XdgUrlOpener, AHandlerThatKeepsRunningHasTakenTheAddress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A browser started in the foreground: it runs until the test lets it end.
    const QString release = dir.filePath(QStringLiteral("release"));
    const QString program =
        script(dir, QStringLiteral("browser"),
               "while [ ! -e \"" + release.toUtf8() + "\" ]; do sleep 0.05; done\n: > \"$0.done\"\nexit 3");
    XdgUrlOpener opener(program, 100);
    const auto answer = answerOf(opener, QUrl(QStringLiteral("https://example.org/")));
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value()) << "taken while it runs, whatever it ends with later";
    QFile(release).open(QIODevice::WriteOnly);
    // Its end is not answered a second time; its process is let go of then.
    QElapsedTimer real;
    real.start();
    while (!QFile::exists(program + QStringLiteral(".done")) && real.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Until the process is reaped (its end handled, and with it the object's deletion posted), then once more for
    // the deletion itself.
    const auto hasChildren = [] {
        for (const QString &task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
            if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty()) {
                return true;
            }
        }
        return false;
    };
    real.restart();
    while (hasChildren() && real.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace vesk::platform
