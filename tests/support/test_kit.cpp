#include "support/test_kit.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {
namespace {

std::unique_ptr<QTemporaryDir> currentHome;

// Each test gets a fresh home folder so nothing touches the real one and tests do not see each other's files.
class HomeFolderListener : public ::testing::EmptyTestEventListener {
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
    }
    void OnTestEnd(const ::testing::TestInfo &) override { currentHome.reset(); }
};

} // namespace

void installTestKit()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new HomeFolderListener);
}

QString testHome()
{
    return currentHome ? currentHome->path() : QString();
}

} // namespace vesk::test
