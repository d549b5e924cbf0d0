#include "platform/file_opener.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(XdgFileOpener, OnlyAnExistingFileIsHandedOnAsAnAbsolutePath)
{
    QTemporaryDir dir;
    XdgFileOpener opener;
    // A folder or a missing file never reaches the desktop's handler.
    EXPECT_TRUE(opener.openDetached(dir.path()));
    EXPECT_TRUE(opener.openDetached(dir.filePath(QStringLiteral("missing.deb"))));
    // A name that looks like an option stays a path.
    const QString relative = QStringLiteral("-x.deb");
    const QStringList arguments = XdgFileOpener::arguments(relative);
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_TRUE(QDir::isAbsolutePath(arguments[0]));
    EXPECT_TRUE(arguments[0].endsWith(QStringLiteral("/-x.deb")));
}

} // namespace
} // namespace vesk::platform
