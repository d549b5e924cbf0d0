#include "support/test_kit.h"

#include "runtime/launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace vesk::test {
namespace {

std::unique_ptr<QTemporaryDir> currentHome;
std::mutex stateMutex;
QStringList uncaughtErrors;
QStringList qtMessages;
QtMessageHandler previousHandler = nullptr;

// Qt's report of a network reply that was failed or aborted a second time: whoever owns the reply ended it twice,
// and the second ending may resume a waiter that already moved on.
bool isReplyEndedTwice(const QString &message)
{
    return message.contains(QLatin1StringView("this method must only be called once"));
}

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        std::lock_guard lock(stateMutex);
        qtMessages.append(message);
    }
    if (isReplyEndedTwice(message)) {
        ADD_FAILURE() << "a reply was ended twice: " << message.toStdString();
    }
    if (previousHandler && type != QtDebugMsg) {
        previousHandler(type, context, message);
    }
}

// Each test gets a fresh home folder so nothing touches the real one and tests do not see each
// other's files; errors that escaped into the uncaught handler fail the test that caused them.
class TestKitListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        currentHome = std::make_unique<QTemporaryDir>();
        const QString home = currentHome->path();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
        qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/.runtime")).toUtf8());
        QDir().mkpath(home + QStringLiteral("/.runtime"));
        QFile::setPermissions(home + QStringLiteral("/.runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        takeUncaughtErrors();
        clearCapturedQtMessages();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        // Objects the test's fixture handed to deleteLater on its way out are deleted here, so the last test
        // of a process leaves nothing behind that the leak checker would report.
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, 0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const QStringList left = takeUncaughtErrors();
        for (const QString &error : left) {
            ADD_FAILURE() << "uncaught error: " << error.toStdString();
        }
        currentHome.reset();
    }
};

} // namespace

void installTestKit()
{
    previousHandler = qInstallMessageHandler(captureMessage);
    setUncaughtErrorHandler([](const QString &where, std::exception_ptr error) {
        std::lock_guard lock(stateMutex);
        uncaughtErrors.append(where + QStringLiteral(": ") + describeError(error));
    });
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestKitListener);
}

QString testHome()
{
    return currentHome ? currentHome->path() : QString();
}

QStringList takeUncaughtErrors()
{
    std::lock_guard lock(stateMutex);
    return std::exchange(uncaughtErrors, {});
}

QStringList capturedQtMessages()
{
    std::lock_guard lock(stateMutex);
    return qtMessages;
}

void clearCapturedQtMessages()
{
    std::lock_guard lock(stateMutex);
    qtMessages.clear();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace vesk::test
