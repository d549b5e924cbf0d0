// The stand-in mihomo core: the real core's command line, output and controller, for tests and the demo.
#include "../http_kit/die_with_parent.h"
#include "core_app.h"
#include "core_log.h"
#include "core_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

using namespace vesk::stub;

namespace {

// Keys of values are flag names without dashes. A missing key means that neither the command line
// nor the environment set the flag.
struct Flags {
    std::map<QString, QString> values;
    bool version = false;
    bool test = false;
};

// One table serves two purposes in parseFlags: it tells which names take a value, and which
// environment variable stands in when the flag is absent.
const std::map<QString, const char *> &valueFlags()
{
    static const std::map<QString, const char *> flags{
        {QStringLiteral("d"), "CLASH_HOME_DIR"},
        {QStringLiteral("f"), "CLASH_CONFIG_FILE"},
        {QStringLiteral("config"), "CLASH_CONFIG_STRING"},
        {QStringLiteral("ext-ui"), "CLASH_OVERRIDE_EXTERNAL_UI_DIR"},
        {QStringLiteral("ext-ctl"), "CLASH_OVERRIDE_EXTERNAL_CONTROLLER"},
        {QStringLiteral("ext-ctl-unix"), "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_UNIX"},
        {QStringLiteral("ext-ctl-pipe"), "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_PIPE"},
        {QStringLiteral("secret"), "CLASH_OVERRIDE_SECRET"},
    };
    return flags;
}

// Does not return, so parseFlags needs no error path of its own. Asking for help exits with 0, a
// bad command line with 2.
[[noreturn]] void usageExit(const QString &problem, int code)
{
    QString text;
    if (!problem.isEmpty())
        text += problem + u'\n';
    text += QStringLiteral("Usage of VeskCore:\n"
                           "  -config string\n    \tbase64-encoded configuration string\n"
                           "  -d string\n    \tset configuration directory\n"
                           "  -ext-ctl string\n    \toverride external controller address\n"
                           "  -ext-ctl-pipe string\n    \toverride external controller pipe address\n"
                           "  -ext-ctl-unix string\n    \toverride external controller unix address\n"
                           "  -ext-ui string\n    \toverride external ui directory\n"
                           "  -f string\n    \tspecify configuration file\n"
                           "  -m\tset geodata mode\n"
                           "  -secret string\n    \toverride secret for RESTful API\n"
                           "  -t\ttest configuration and exit\n"
                           "  -v\tshow current version of mihomo\n");
    printErr(text);
    std::exit(code);
}

// Go's flag package: "-name value", "-name=value" or with two dashes; parsing stops at the first non-flag.
Flags parseFlags(const QStringList &args)
{
    Flags flags;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg == u"--")
            break;
        // A lone "-" ends parsing here, but "-f -" works because the value is consumed further
        // down together with its flag.
        if (arg.size() < 2 || !arg.startsWith(u'-'))
            break;
        arg = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
        QString value;
        const qsizetype eq = arg.indexOf(u'=');
        const bool inlineValue = eq >= 0;
        if (inlineValue) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        if (arg == u"h" || arg == u"help")
            usageExit({}, 0);
        // Switches do not consume the next argument: "-t=false" turns the test off, while "-t
        // false" turns it on and parsing then stops at "false".
        if (arg == u"v" || arg == u"t" || arg == u"m") {
            const bool on = !inlineValue || value == u"true" || value == u"1";
            if (arg == u"v")
                flags.version = on;
            else if (arg == u"t")
                flags.test = on;
            continue;
        }
        if (!valueFlags().contains(arg))
            usageExit(QStringLiteral("flag provided but not defined: -%1").arg(arg), 2);
        if (!inlineValue) {
            if (i + 1 >= args.size())
                usageExit(QStringLiteral("flag needs an argument: -%1").arg(arg), 2);
            // The next argument is taken even if it starts with a dash: "-d -t" sets d to "-t" and
            // does not ask for a test. A flag given twice keeps its last value.
            value = args[++i];
        }
        flags.values[arg] = value;
    }
    // The environment fills gaps only, so the command line wins. A variable that is set but empty
    // is stored as an empty value, which main treats like an absent flag.
    for (const auto &[name, env] : valueFlags())
        if (!flags.values.contains(name) && qEnvironmentVariableIsSet(env))
            flags.values[name] = qEnvironmentVariable(env);
    return flags;
}

// Translates the names where Qt and Go differ; others, such as "arm64", are the same in both and
// pass through.
QString goArch()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == u"x86_64")
        return QStringLiteral("amd64");
    if (arch == u"i386")
        return QStringLiteral("386");
    return arch;
}

QString goOs()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#else
    return QStringLiteral("linux");
#endif
}

// Carries out -t and returns the exit code of the process: 0 for a usable configuration, 1
// otherwise. main calls it before it constructs CoreApp, so a test run starts no controller.
int checkConfig(const CoreOptions &options)
{
    CoreLog &log = CoreLog::instance();
    const QString subject = options.configFromText ? QStringLiteral("configuration")
                                                   : QStringLiteral("configuration file %1").arg(options.configPath);
    // Shared ending of the failure paths: the reason goes to the log, the verdict to the output,
    // and the 1 is handed on as the exit code.
    const auto fail = [&](const QString &error) {
        log.error(error);
        printOut(subject + QStringLiteral(" test failed\n"));
        return 1;
    };
    QByteArray text = options.configText;
    if (!options.configFromText) {
        QFile file(options.configPath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("open %1: no such file or directory").arg(options.configPath));
        text = file.readAll();
        // The check for emptiness covers files; empty inline text goes on to parseCoreConfig.
        if (text.isEmpty())
            return fail(QStringLiteral("configuration file %1 is empty").arg(options.configPath));
    }
    // This first parse only decides whether the start line is logged, which needs a mapping or an
    // empty document. A list, a bare scalar or broken YAML skips the line, and parseCoreConfig
    // then reads the text afresh to give the verdict.
    const auto shape = yamlToJson(text);
    if (shape && (shape->is_object() || shape->is_null()))
        log.info(QStringLiteral("Start initial configuration in progress"));
    const auto config = parseCoreConfig(text, options.homeDir);
    if (!config)
        return fail(config.error());
    log.info(QStringLiteral("Geodata Loader mode: memconservative"));
    log.info(QStringLiteral("Geosite Matcher implementation: succinct"));
    log.info(QStringLiteral("Initial configuration complete, total time: 0ms"));
    printOut(subject + QStringLiteral(" test is successful\n"));
    return 0;
}

// Carries signals into the event loop: onSignal writes to end 1, the notifier in main reads end 0.
// It sits at file scope because a handler receives nothing but the signal number.
int signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, even inside an allocation, so the handler does no
// more than one write() and leaves logging and Qt calls to the event loop. The signal number fits
// in the one byte.
void onSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    vesk::stub::dieWithParent();
    QCoreApplication app(argc, argv);
    const Flags flags = parseFlags(QCoreApplication::arguments());
    if (flags.version) {
        printOut(
            QStringLiteral("Mihomo Meta %1 %2 %3 with go1.23.6 Sat Feb 15 03:08:17 UTC 2025\nUse tags: with_gvisor\n")
                .arg(CoreApp::version(), goOs(), goArch()));
        return 0;
    }

    CoreOptions options;
    const auto flag = [&flags](const char *name) {
        const auto it = flags.values.find(QString::fromLatin1(name));
        return it == flags.values.end() ? QString() : it->second;
    };
    // A relative -d is resolved against the working directory: "-d conf" started in /tmp gives
    // /tmp/conf.
    options.homeDir = flag("d").isEmpty() ? QDir::homePath() + QStringLiteral("/.config/mihomo")
                                          : QFileInfo(flag("d")).absoluteFilePath();
    const QString configString = flag("config");
    const QString configFile = flag("f");
    // The first source present wins: -config, then -f, then config.yaml in the home directory.
    // With "-f -" standard input is read to its end before startup continues.
    if (!configString.isEmpty()) {
        options.configFromText = true;
        options.configText = QByteArray::fromBase64(configString.toLatin1());
    } else if (configFile == u"-") {
        options.configFromText = true;
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            options.configText = in.readAll();
    } else if (!configFile.isEmpty()) {
        options.configPath = QFileInfo(configFile).absoluteFilePath();
    } else {
        options.configPath = QDir(options.homeDir).filePath(QStringLiteral("config.yaml"));
    }
    if (!flag("ext-ctl").isEmpty())
        options.externalController = flag("ext-ctl");
    if (!flag("ext-ctl-unix").isEmpty())
        options.externalControllerUnix = flag("ext-ctl-unix");
    if (!flag("secret").isEmpty())
        options.secret = flag("secret");

    // mkpath also succeeds if the directory exists already. It has to come before the initial file
    // below, which is written into it.
    if (!QDir().mkpath(options.homeDir))
        CoreLog::instance().fatal(
            QStringLiteral("Initial configuration directory error: mkdir %1: permission denied").arg(options.homeDir));
    // The initial file is created only for the default path; a missing file named by -f is left
    // missing. This happens before the -t branch, so testing a fresh home directory finds a
    // configuration. The QFile closes at the end of the block, which flushes the text before it is
    // read back.
    if (configFile.isEmpty() && configString.isEmpty() && !QFileInfo::exists(options.configPath)) {
        CoreLog::instance().info(QStringLiteral("Can't find config, create a initial config file"));
        QFile initial(options.configPath);
        if (!initial.open(QIODevice::WriteOnly) || initial.write("mixed-port: 7890") < 0)
            CoreLog::instance().fatal(QStringLiteral("Initial configuration error: %1").arg(initial.errorString()));
    }

    if (flags.test)
        return checkConfig(options);

    // Declared after app and therefore destroyed before it, while the application object still
    // exists.
    CoreApp core(options);
    // Tests script the stand-in through a file in the home folder before it starts, and through its controller.
    QFile script(QDir(options.homeDir).filePath(QStringLiteral("stub-control.json")));
    if (script.open(QIODevice::ReadOnly)) {
        // With exceptions switched off, broken JSON yields a discarded value that is not an
        // object, so it ends in the same message as a script of the wrong shape.
        const Json parsed = Json::parse(script.readAll().toStdString(), nullptr, false);
        bool used = parsed.is_object();
        if (used) {
            try {
                core.applyScript(parsed, true);
            } catch (const Json::exception &) {
                used = false; // a value of the wrong kind
            }
        }
        if (!used)
            printErr(QStringLiteral("stub-control.json is not a usable script; ignored\n"));
    }

    // The handlers are installed only once the pair exists, so onSignal has a descriptor to write
    // to. If the call fails, the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&core] {
            char signal = 0;
            // One byte is taken per activation; if several signals came together, the remaining
            // bytes trigger the notifier again.
            if (::read(signalPipe[0], &signal, 1) != 1)
                return;
            // SIGHUP reloads and keeps running. SIGINT and SIGTERM leave the event loop, so main
            // returns and its locals are destroyed in the normal way.
            if (signal == SIGHUP)
                core.reloadFromFile();
            else
                QCoreApplication::quit();
        });
    }
    // Writing to a socket or pipe whose reader has gone would otherwise end the process; ignored,
    // it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);

    core.start();
    return QCoreApplication::exec();
}
