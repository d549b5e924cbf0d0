#include "platform/url_scheme.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

class RecordingRunner final : public ToolRunner {
public:
    int exitCode = 0;
    QStringList calls;
    Result run(const QString &program, const QStringList &arguments, std::chrono::milliseconds) override
    {
        calls << program + " " + arguments.join(' ');
        Result r;
        r.exitCode = exitCode;
        r.standardError = "xdg-mime: no write access";
        return r;
    }
};

TEST(UrlScheme, WindowsRegistrationQuotesThePathAndTheLink)
{
    EXPECT_EQ(UrlSchemeRegistrar::windowsEntries("vesk", "C:\\Program Files\\Talmir\\Vesk.exe"),
              QList<RegistryValue>({{"Software\\Classes\\vesk", "URL Protocol", ""},
                                    {"Software\\Classes\\vesk\\shell\\open\\command", "",
                                     "\"C:\\Program Files\\Talmir\\Vesk.exe\" \"%1\""}}));
}

TEST(UrlScheme, TheDesktopEntryHandlesTheSchemeAndIsMadeTheDefault)
{
    QTemporaryDir dir;
    RecordingRunner runner;
    XdgUrlSchemeRegistrar registrar(dir.filePath("applications"), "Talmir", runner);
    registrar.registerScheme("vesk", "/opt/Tal mir/Vesk");
    QFile entry(dir.filePath("applications/vesk-url-handler.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), "[Desktop Entry]\nType=Application\nName=Talmir\nExec=\"/opt/Tal mir/Vesk\" %u\n"
                               "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/vesk;\n");
    EXPECT_EQ(runner.calls, QStringList{"xdg-mime default vesk-url-handler.desktop x-scheme-handler/vesk"});

    runner.exitCode = 1;
    EXPECT_THROW(registrar.registerScheme("vesk", "/x"), std::runtime_error);
}

TEST(UrlScheme, OnlyPlainSchemesAreRegistered)
{
    QTemporaryDir dir;
    RecordingRunner runner;
    XdgUrlSchemeRegistrar registrar(dir.path(), "Talmir", runner);
    for (const char *bad : {"", "1vesk", "ve sk", "../x", "VESK", "vesk;x"}) {
        EXPECT_THROW(registrar.registerScheme(bad, "/x"), std::invalid_argument) << bad;
    }
    EXPECT_TRUE(runner.calls.isEmpty());
}

} // namespace
} // namespace vesk::platform
