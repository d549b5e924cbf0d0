/*
 * Checks how a link scheme is registered for Windows and for XDG desktops while leaving the
 * machine's own settings alone. The Windows side is compared as a list of registry values. The XDG
 * side writes its desktop entry into a temporary directory and gives its command to a runner that
 * only records it. That registration is a coroutine, which awaitTask runs to its end so that what
 * it throws reaches the test.
 */
#include "platform/url_scheme.h"

#include "support/virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

void awaitTask(QCoro::Task<void> task)
{
    // The lambda captures nothing: the task is a parameter, so it moves into the coroutine's frame
    // and lives there as long as the coroutine does.
    auto wrapped = [](QCoro::Task<void> inner) -> vesk::Task<void> { co_await std::move(inner); };
    test::await(wrapped(std::move(task)));
}

class RecordingSchemeRunner final : public ToolRunner {
public:
    int exitCode = 0;
    QStringList calls;
    QCoro::Task<ToolResult> run(QString program, QStringList arguments, QByteArray, std::chrono::milliseconds) override
    {
        calls << program + " " + arguments.join(' ');
        ToolResult r;
        // The tool counts as run whatever exitCode holds, so a non-zero code means a tool that
        // refused, not one that is missing.
        r.started = true;
        r.finished = true;
        r.exitCode = exitCode;
        r.standardError = "xdg-mime: no write access";
        co_return r;
    }
    std::optional<QString> find(const QString &program) override { return program; }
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
    RecordingSchemeRunner runner;
    XdgUrlSchemeRegistrar registrar(dir.filePath("applications"), "Talmir", runner);
    awaitTask(registrar.registerScheme("vesk", "/opt/Tal mir/Vesk"));
    QFile entry(dir.filePath("applications/vesk-url-handler.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), "[Desktop Entry]\nType=Application\nName=Talmir\nExec=\"/opt/Tal mir/Vesk\" %u\n"
                               "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/vesk;\n");
    EXPECT_EQ(runner.calls, QStringList{"xdg-mime default vesk-url-handler.desktop x-scheme-handler/vesk"});

    runner.exitCode = 1;
    EXPECT_THROW(awaitTask(registrar.registerScheme("vesk", "/x")), std::runtime_error);
}

TEST(UrlScheme, OnlyPlainSchemesAreRegistered)
{
    QTemporaryDir dir;
    RecordingSchemeRunner runner;
    XdgUrlSchemeRegistrar registrar(dir.path(), "Talmir", runner);
    // Besides the empty name, these try a leading digit, a space, a path that would leave the
    // directory, upper case, and the semicolon that separates MimeType entries.
    for (const char *bad : {"", "1vesk", "ve sk", "../x", "VESK", "vesk;x"}) {
        EXPECT_THROW(awaitTask(registrar.registerScheme(bad, "/x")), std::invalid_argument) << bad;
    }
    // The names are turned down before the tool is called.
    EXPECT_TRUE(runner.calls.isEmpty());
}

} // namespace
} // namespace vesk::platform
