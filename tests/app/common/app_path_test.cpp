/*
 * Checks where the client expects its files and which profile ids are turned into paths at all. A
 * test fills a Folders set with callbacks, builds an AppPath from it and compares the resulting
 * paths. Creating folders is a side effect of the download fallback, so existence on disk is
 * checked as well. HOME is shared by the whole process, so the test that clears it has to put it
 * back.
 */
#include "common/app_path.h"
#include "common/core_executable.h"

#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vesk {
namespace {

// An empty optional stands for a folder the platform cannot name. The callbacks capture by value,
// so they stay usable after this function has returned.
AppPath::Folders folders(std::optional<QString> support, std::optional<QString> downloads)
{
    AppPath::Folders f;
    f.applicationSupport = [support] { return support; };
    f.downloads = [downloads] { return downloads; };
    f.executablePath = [] { return QStringLiteral("/opt/vesk/bin/Vesk"); };
    f.temporary = [] { return QStringLiteral("/tmp/t"); };
    return f;
}

TEST(AppPath, LayoutUnderHome)
{
    const QString home = test::testHome() + QStringLiteral("/support");
    const QString downloads = test::testHome() + QStringLiteral("/dl");
    AppPath p(folders(home, downloads));
    EXPECT_EQ(p.homeDirPath(), home);
    EXPECT_EQ(p.downloadDirPath(), downloads);
    EXPECT_EQ(p.getProfilePath(QStringLiteral("Ab_1-x")).value(), home + QStringLiteral("/profiles/Ab_1-x.yaml"));
    EXPECT_EQ(p.getProvidersDirPath(QStringLiteral("p1")).value(), home + QStringLiteral("/profiles/providers/p1"));
    EXPECT_EQ(p.sharedProxyProvidersDir(), home + QStringLiteral("/profiles/providers/_shared/proxies"));
    EXPECT_EQ(p.lockFilePath(), home + QStringLiteral("/Vesk.lock"));
    EXPECT_EQ(p.preferencesFilePath(), home + QStringLiteral("/shared_preferences.json"));
    EXPECT_EQ(p.corePath(), QStringLiteral("/opt/vesk/bin/") + coreExecutableName());
#ifdef Q_OS_WIN
    EXPECT_EQ(p.helperPath(), QStringLiteral("/opt/vesk/bin/VeskHelperService.exe"));
#else
    // The helper program the build places beside the client.
    EXPECT_EQ(p.helperPath(), QStringLiteral("/opt/vesk/bin/VeskHelperService"));
#endif
    // With a downloads folder from the platform nothing is created.
    EXPECT_FALSE(QFileInfo::exists(downloads));
    // Working out the paths must leave the disk alone, including the support folder itself.
    EXPECT_FALSE(QFileInfo::exists(home));
}

TEST(AppPath, SharedProviderPathsAreUrlDigests)
{
    AppPath p(folders(QStringLiteral("/h"), QStringLiteral("/d")));
    const QString a = p.getSharedProxyProviderPath(QStringLiteral("https://x.example/sub"));
    EXPECT_EQ(a, p.getSharedProxyProviderPath(QStringLiteral("https://x.example/sub")));
    // The address is digested as written, without normalising the host: a capital X gives another
    // file.
    EXPECT_NE(a, p.getSharedProxyProviderPath(QStringLiteral("https://X.example/sub")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/proxies/[0-9a-f]{32}$")).match(a).hasMatch());
    // The input need not be a URL; a plain "u" gets 32 hexadecimal digits too, under rules instead
    // of proxies.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/h/profiles/providers/_shared/rules/[0-9a-f]{32}$"))
                    .match(p.getSharedRuleProviderPath(QStringLiteral("u")))
                    .hasMatch());
}

TEST(AppPath, RefusesIdsThatCouldLeaveProfiles)
{
    AppPath p(folders(QStringLiteral("/h"), QStringLiteral("/d")));
    // Besides separators and dots, two cases are easy to lose: "abc\n" would pass a pattern ending
    // in a plain $, which also matches before a final newline, and "_shared" would collide with
    // the folder for shared providers.
    for (const QString &id : {QStringLiteral("../x"), QStringLiteral(".."), QString(), QStringLiteral("a/b"),
                              QStringLiteral("a b"), QString(65, u'a'), QStringLiteral("名字"), QStringLiteral("a\\b"),
                              QStringLiteral("abc\n"), QStringLiteral("../../outside"), QStringLiteral("_shared")}) {
        EXPECT_FALSE(p.getProfilePath(id).has_value()) << id.toStdString();
        EXPECT_FALSE(p.getProvidersDirPath(id).has_value()) << id.toStdString();
    }
    // The limit lies between this and the list above: 64 characters pass, 65 are refused.
    EXPECT_TRUE(p.getProfilePath(QString(64, u'a')).has_value());
}

TEST(AppPath, DownloadFallbacks)
{
    const QString home = test::testHome();
    // No platform downloads folder: $HOME/Downloads is created.
    AppPath created(folders(QStringLiteral("/support"), std::nullopt));
    EXPECT_EQ(created.downloadDirPath(), home + QStringLiteral("/Downloads"));
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/Downloads")).isDir());

    // HOME unset: the application-support folder; and without that, the temporary folder.
    const QByteArray saved = qgetenv("HOME");
    qunsetenv("HOME");
    // Both objects are built while HOME is unset but queried after it is restored. The
    // expectations therefore rely on the constructor settling the folders, not on the later
    // getters.
    AppPath noHome(folders(QStringLiteral("/support"), std::nullopt));
    AppPath nothing(folders(std::nullopt, std::nullopt));
    qputenv("HOME", saved);
    EXPECT_EQ(noHome.downloadDirPath(), QStringLiteral("/support"));
    EXPECT_EQ(nothing.downloadDirPath(), QStringLiteral("/tmp/t"));
    // The home folder falls back to the temporary folder as well when there is no support folder.
    EXPECT_EQ(nothing.homeDirPath(), QStringLiteral("/tmp/t"));
}

TEST(AppPath, PlatformHomeIsXdgDataFolder)
{
    // Expects HOME to be the test home and the XDG data folder to be at its default place below
    // it.
    AppPath p(AppPath::platformFolders());
    EXPECT_TRUE(p.homeDirPath().startsWith(test::testHome() + QStringLiteral("/.local/share/")));
    EXPECT_FALSE(p.executableDirPath().isEmpty());
}

TEST(AppPath, HelperPathNamesTheHelperTheBuildPlacesBesideTheClient)
{
    // The installer starts the program at this path elevated: a name the build does not produce fails only then.
    const QString bin = qEnvironmentVariable("VESK_TEST_BIN_DIR");
    AppPath::Folders f = folders(QStringLiteral("/h"), QStringLiteral("/d"));
    // Only the directory part matters for the helper; whether a Vesk program exists there is not
    // checked. The directory comes from VESK_TEST_BIN_DIR, so the test run has to set it.
    f.executablePath = [bin] { return QDir(bin).filePath(QStringLiteral("Vesk")); };
    AppPath p(f);
    EXPECT_TRUE(QFileInfo(p.helperPath()).isExecutable()) << p.helperPath().toStdString();
}

} // namespace
} // namespace vesk
