#include "shell/application.h"

#include "account/common/api_fallback.h"
#include "account/common/api_fallback_injector.h"
#include "account/common/board_notification.h"
#include "account/common/tls_audit.h"
#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/docs/docs_ports.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/profile/profile_update.h"
#include "account/features/proxy_chain/proxy_chain_injector.h"
#include "account/features/proxy_chain/proxy_chain_store.h"
#include "account/features/subscription/providers/subscription_wiring.h"
#include "account/features/support/customer_service_helper.h"
#include "account/features/update_check/services/update_auto_check.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/url_obfuscator.h"
#include "account/services/account_startup.h"
#include "account/services/pipeline_parts.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/sdk_logger.h"
#include "common/app_path.h"
#include "common/app_theme_state.h"
#include "common/dialog_service.h"
#include "common/external_links.h"
#include "common/owner_only_files.h"
#include "common/panel_language.h"
#include "common/single_instance_lock.h"
#include "common/utils.h"
#include "core/clash_setup_pipeline.h"
#include "core/core_helper_client.h"
#include "core/helper_installer.h"
#include "core/helper_service_client.h"
#include "core/mihomo_core.h"
#include "core/network_transition_gate.h"
#include "desktop/app_log_export.h"
#include "desktop/app_state_manager.h"
#include "desktop/connectivity_manager.h"
#include "desktop/log_export.h"
#include "desktop/message_manager.h"
#include "desktop/quick_window_facility.h"
#include "log/board_logger.h"
#include "log/capture_logger.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "log/file_log_sink.h"
#include "log/log_sanitizer.h"
#include "models/profile.h"
#include "platform/atomic_file.h"
#include "platform/secure_store.h"
#include "runtime/clock.h"
#include "runtime/function.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "runtime/render.h"
#include "runtime/signal_wait.h"
#include "runtime/wiring_audit.h"
#include "shell/app_bootstrap.h"
#include "shell/boot.h"
#include "shell/boot_diagnostics.h"
#include "shell/controller.h"
#include "shell/controller_core.h"
#include "shell/desktop_shell.h"
#include "shell/locale_scope.h"
#include "shell/root_application.h"
#include "shell/shell_core.h"
#include "shell/shell_model.h"
#include "shell/startup_notices.h"
#include "shell/startup_ports.h"
#include "shell/subscription_guard_wiring.h"
#include "shell/theme_manager.h"
#include "shell/webview_check.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/detection_state.h"
#include "state/global_state.h"
#include "state/http_overrides.h"
#include "state/node_favorites.h"
#include "state/notices.h"
#include "state/preferences.h"
#include "state/provider_container.h"
#include "state/tray_state.h"
#include "ui/account/account_navigation.h"
#include "ui/account/account_router.h"
#include "ui/account/auth/captcha_solver.h"
#include "ui/account/mine/mine_services.h"
#include "ui/account/subscription/account_home_page_model.h"
#include "ui/account/subscription/connect_toggle_mixin.h"
#include "ui/account/support/support_chat.h"
#include "ui/account/ticket/ticket_ports.h"
#include "ui/account/update/update_dialog.h"
#include "ui/views/page_registry.h"
#include "ui/widgets/pop_scope.h"
#include "ui/widgets/splash_picture.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QOperatingSystemVersion>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk {
namespace {

constexpr auto kAppVersion = "1.0.0";
// A platform that never shows the splash holds the screens back no longer than this.
constexpr std::chrono::milliseconds kSplashWait{500};

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks it up from the pipe.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// Turns SIGTERM and SIGINT into a clean quit of the event loop.
void installQuitOnSignals(QGuiApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier]() {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        // exit, not quit: quit asks the window first, and the window's close button only hides it.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// When asked through VESK_READY_FILE, writes that file (the process id) once the window exists and the event
// loop runs, so whoever started the client (tests, scripts) knows when it is up without guessing a delay.
void announceReadiness(const QString &path)
{
    if (path.isEmpty()) {
        return;
    }
    if (!platform::writeFileAtomically(path, QByteArray::number(QCoreApplication::applicationPid()),
                                       {.ownerOnly = false, .durable = false, .userData = false})) {
        QTextStream(stderr) << "Talmir: cannot write the ready file " << path << "\n";
    }
}

// The first thing on screen while the client's screens load: the brand's gradient and mark, painted without QML and
// without text, so it needs neither the client's QML module nor a font lookup and appears at once.
class SplashWindow final : public QRasterWindow {
public:
    SplashWindow()
    {
        setTitle(QStringLiteral("Talmir"));
        setFlag(Qt::SplashScreen);
    }

    // Completes once the first picture is on screen, or after `limit` at most (a platform that never shows it).
    Task<void> shown(std::chrono::milliseconds limit)
    {
        Timer limitTimer;
        const std::shared_ptr<Shown> state = shownState;
        limitTimer.start(limit, [state] { settle(state); });
        co_await detail::SharedOutcome<bool>::wait(state->outcome);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintSplashPicture(painter, QRectF(0, 0, width(), height()));
        painter.end();
        if (!paintedOnce) {
            paintedOnce = true;
            // The window flushes the picture when this returns; the waiter resumes from the event loop after that.
            QTimer::singleShot(0, this, [state = shownState] { settle(state); });
        }
    }

private:
    struct Shown {
        std::shared_ptr<detail::SharedOutcome<bool>> outcome = std::make_shared<detail::SharedOutcome<bool>>();
        bool settled = false;
    };

    static void settle(const std::shared_ptr<Shown> &state)
    {
        if (!state->settled) {
            state->settled = true;
            state->outcome->setValue(true);
        }
    }

    std::shared_ptr<Shown> shownState = std::make_shared<Shown>();
    bool paintedOnce = false;
};

QString profilesDir()
{
    return AppPath::instance().profilesPath();
}

ControllerHooks productHooks(QPointer<QQuickWindow> *window, const ShellCore &shellCore)
{
    ControllerHooks hooks;
    shellCore.addControllerHooks(hooks);
    hooks.profileLastModified = [](const models::Profile &profile) -> std::optional<qint64> {
        const auto modified = models::profileLastModified(profile, profilesDir());
        return modified ? std::optional<qint64>(*modified) : std::nullopt;
    };
    // Profiles are stored encrypted under a fresh nonce each time: only the decrypted text tells whether an update
    // brought the same content.
    hooks.readProfileText = &account::ProfileExtension::readText;
    // Subscription downloads: the profile update with its fallbacks, written encrypted.
    hooks.profileUpdate = [](models::Profile profile) -> Task<std::optional<models::Profile>> {
        Task<models::Profile> updating = account::ProfileExtension::update(std::move(profile));
        co_return co_await updating;
    };
    hooks.profileCheckAndUpdate = [](models::Profile profile) -> Task<void> {
        Task<void> checking = account::ProfileExtension::checkAndUpdate(std::move(profile));
        co_await checking;
    };
    hooks.deleteProfileFile = [](const QString &id) {
        if (const auto path = AppPath::instance().getProfilePath(id)) {
            QFile::remove(*path);
        }
    };
    hooks.deleteProfileFiles = [](const QString &id) {
        if (const auto path = AppPath::instance().getProfilePath(id)) {
            QFile::remove(*path);
        }
        if (const auto dir = AppPath::instance().getProvidersDirPath(id)) {
            QDir(*dir).removeRecursively();
        }
    };
    hooks.showWindow = [window]() -> Task<void> {
        if (*window) {
            (*window)->show();
            (*window)->raise();
        }
        co_return;
    };
    hooks.hideWindow = [window]() -> Task<void> {
        if (*window) {
            (*window)->hide();
        }
        co_return;
    };
    hooks.isWindowVisible = [window]() -> std::optional<bool> {
        if (!*window) {
            return std::nullopt;
        }
        return (*window)->isVisible();
    };
    // Ending the event loop destroys the window with the engine; closing it would ask the close handler again.
    hooks.closeWindow = [] { QCoreApplication::exit(0); };
    hooks.preferencesReady = []() -> Task<bool> { co_return co_await Preferences::instance().isInit(); };
    hooks.saveConfig = [](models::Config config) -> Task<bool> {
        co_return co_await Preferences::instance().saveConfig(std::move(config));
    };
    hooks.deletePreferencesFile = [] { QFile::remove(AppPath::instance().preferencesFilePath()); };
    hooks.showDisclaimer = &showDisclaimerDialog;
    hooks.localIpAddress = [] { return utils::getLocalIpAddress(); };
    hooks.reportIssue = [](const QString &issue, const std::optional<QString> &detail) {
        CrashReporter::reportIssue(issue, detail);
    };
    hooks.removeFavorites = [](QString profileId) -> Task<void> {
        co_await NodeFavoritesStore::instance().removeProfile(std::move(profileId));
    };
    return hooks;
}

// Files an older version left readable by others are tightened once: the data folder (profiles, logs, preferences,
// the running configuration) and the client's cache and configuration folders.
void tightenOwnFolders()
{
    for (const QString &folder :
         {AppPath::instance().homeDirPath(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)}) {
        OwnerOnlyFiles::tightenTree(folder);
    }
}

// Runs a task to its end on a local event loop after the main loop has finished, at most `limit`.
void finishAfterLoop(Task<void> task, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [](Task<void> t, bool *flag, QEventLoop *l) -> Task<void> {
        try {
            co_await t;
        } catch (...) {
            BootDiagnostics::error(QStringLiteral("exit"), std::current_exception());
        }
        *flag = true;
        l->quit();
    };
    Task<void> running = runner(std::move(task), &done, &loop);
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) {
        // The loop is gone with this function; the task must not resume into it.
        running.detach(QStringLiteral("exit after its limit"));
    }
    // The exit's own steps leave timers to be deleted by the loop that has just ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The bootstrap gate and the root application of one run.
class ClientRun {
public:
    ClientRun(QGuiApplication &app, ProviderContainer &container) : app(app), container(container) {}
    ClientRun(const ClientRun &) = delete;
    ClientRun &operator=(const ClientRun &) = delete;

    ~ClientRun()
    {
        // The provider container outlives this run, and its providers still log and tell things as they are
        // disposed ("释放资源"): the process-wide sinks that lead into this run's controller and messages are taken
        // back first, so that those lines go to the console and the file only.
        setInAppLogHook({});
        DialogService::instance().setNotifierSink({});
        // The window goes before its engine: the engine deletes its singletons before its objects, and a binding of
        // a window still alive then is re-evaluated over a deleted singleton, which crashes the engine's error path.
        if (engine) {
            const QList<QObject *> roots = engine->rootObjects();
            qDeleteAll(roots);
        }
    }

    Task<void> boot(QStringList arguments)
    {
        Q_UNUSED(arguments);
        preloadScreens();
        {
            CrashReporterOptions reporting;
            // A torn-down connection right after a connect, disconnect or core restart is the transition's doing,
            // not a fault of its own; the reporter tells the two apart through the gate.
            reporting.recentlyTransitioned = [] { return NetworkTransitionGate::instance().recentlyTransitioned(); };
            WiringAudit::instance().port(QStringLiteral("CrashReporterOptions.recentlyTransitioned"),
                                         static_cast<bool>(reporting.recentlyTransitioned));
            // The installation id that ties one machine's reports together lives in the preferences store.
            // It is read before start-up opens the store: a damaged file gives no id here and is repaired below.
            reporting.readPreference = [](const QString &key) -> std::optional<QString> {
                PreferencesStore *store = Preferences::instance().storeIfIntact();
                return store ? store->getString(key) : std::nullopt;
            };
            reporting.writePreference = [](const QString &key, const QString &value) {
                PreferencesStore *store = Preferences::instance().storeIfIntact();
                return store && store->setString(key, value);
            };
            WiringAudit::instance().port(QStringLiteral("CrashReporterOptions.readPreference"),
                                         static_cast<bool>(reporting.readPreference));
            WiringAudit::instance().port(QStringLiteral("CrashReporterOptions.writePreference"),
                                         static_cast<bool>(reporting.writePreference));
            Task<void> initialising = CrashReporter::init(std::move(reporting));
            co_await initialising;
        }
        BootDiagnostics::step(QStringLiteral("main:qt-binding-ready"));

        boardsdk::SdkLogger::setScrubber(
            [](const QString &message) -> std::optional<QString> { return scrubForLog(message); });
        // A kind of certificate failure is reported once per installation: its flag survives restarts in the
        // preferences store.
        {
            account::TlsAudit::Hooks audit;
            audit.flagIsSet = [](const QString &flag) {
                PreferencesStore *store = Preferences::instance().store();
                return store && store->getBool(flag).value_or(false);
            };
            audit.setFlag = [](const QString &flag) {
                if (PreferencesStore *store = Preferences::instance().store()) {
                    store->setBool(flag, true);
                }
            };
            audit.reportIssue = [](const QString &issue, const QString &detail, const QMap<QString, QString> &tags) {
                CrashReporter::reportIssue(issue, detail, tags);
            };
            WiringAudit::instance().handOut(QStringLiteral("TlsAudit::Hooks"), audit);
            account::TlsAudit::instance().setHooks(std::move(audit));
        }
        // Earlier versions kept the core's API listener credentials in the preferences in the clear; the first use
        // moves them to the secure store.
        {
            account::ApiFallback::LegacyPreferences legacy;
            legacy.read = [](const QString &key) -> std::optional<QString> {
                PreferencesStore *store = Preferences::instance().store();
                return store ? store->getString(key) : std::nullopt;
            };
            legacy.remove = [](const QString &key) {
                if (PreferencesStore *store = Preferences::instance().store()) {
                    store->remove(key);
                }
            };
            WiringAudit::instance().handOut(QStringLiteral("ApiFallback::LegacyPreferences"), legacy);
            account::ApiFallback::instance().setLegacyPreferences(std::move(legacy));
        }
        boardsdk::HttpService::setInvalidCertificateObserver([](const QSslCertificate &certificate) {
            account::TlsAudit::instance().invalidCertAccepted(QStringLiteral("api"), certificate);
        });
        boardsdk::HttpService::setContentLanguageProvider(
            []() -> std::optional<QString> { return currentPanelContentLanguage(); });
        boardsdk::SdkLogger::setSink(
            [](int level, const QString &message, const std::optional<QString> &, const std::optional<QString> &) {
                try {
                    if (const auto line = boot::sdkLogLine(level, message, QDateTime::currentDateTime())) {
                        FileLogSink::instance().write(*line);
                    }
                } catch (...) {
                    // A log line is never worth a failure.
                }
                if (level >= 1000) {
                    CrashReporter::reportIssue(QStringLiteral("sdk_error"), message);
                }
            });

        co_await boot::prepareWebViewRuntime();

        const auto opened = boot::openPreferencesWithRecovery(AppPath::instance().preferencesFilePath());
        if (!opened) {
            QTextStream(stderr) << "Talmir: the preferences cannot be opened: " << opened.error() << "\n";
            co_await boot::reportFailedStart(
                std::make_exception_ptr(std::runtime_error(("preferences: " + opened.error()).toStdString())));
            QCoreApplication::exit(1);
            co_return;
        }
        preferencesRecovered = *opened;
        const bool hasToken = co_await boot::readHasToken(
            []() -> Task<std::optional<QString>> {
                auto reading = QtConcurrent::run([] {
                    const auto value = platform::SecureStore::instance().read(QString::fromLatin1(boot::tokenKey));
                    if (!value) {
                        throw std::runtime_error(value.error().toStdString());
                    }
                    return *value;
                });
                co_return co_await reading;
            },
            []() -> std::optional<QString> {
                PreferencesStore *store = Preferences::instance().store();
                return store ? store->getString(QString::fromLatin1(boot::tokenKey)) : std::nullopt;
            });
        signedIn = hasToken;
        BootDiagnostics::step(QStringLiteral("main:shared-prefs-ready"),
                              QStringLiteral("hasToken=") +
                                  (hasToken ? QStringLiteral("true") : QStringLiteral("false")));

        BootDiagnostics::step(QStringLiteral("main:before-runApp"));
        co_await startUi();
        BootDiagnostics::step(QStringLiteral("main:after-runApp"));
        BootDiagnostics::markBootPhaseEnded();
        co_await gate();
    }

    Task<void> dispose()
    {
        if (root) {
            co_await root->dispose();
        } else {
            co_await MihomoCore::instance().shutdown();
        }
    }

private:
    Task<void> startUi()
    {
        messages = std::make_unique<MessageManager>();
        shell = std::make_unique<ShellModel>(messages.get());
        registerPageFamilies(PageRegistry::instance());
        // The window starts at its start size and place, so that placing it later resizes nothing; its first frame
        // shows only the splash picture, and the rest is built once that frame is out.
        const QRect start = centredStartGeometry();
        engine->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue<QObject *>(shell.get())},
                                      {QStringLiteral("held"), true},
                                      {QStringLiteral("x"), start.x()},
                                      {QStringLiteral("y"), start.y()},
                                      {QStringLiteral("width"), start.width()},
                                      {QStringLiteral("height"), start.height()}});
        // The lock comes first: a second instance ends before its window is ever shown.
        takeLockOrExit();
        // Loading the screens takes a while; the splash is on screen meanwhile.
        splash = std::make_unique<SplashWindow>();
        splash->setGeometry(start);
        splash->show();
        Task<void> splashShown = splash->shown(kSplashWait);
        co_await splashShown;
        BootDiagnostics::step(QStringLiteral("main:splash-shown"));
        announceReadiness(qEnvironmentVariable("VESK_FIRST_FRAME_FILE"));
        engine->load(mainScreen);
        screensPreload.reset();
        if (engine->rootObjects().isEmpty()) {
            splash.reset();
            co_return;
        }
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        // --- Desktop shell: the window's model for the title bar and frame. ---
        desktop = std::make_unique<DesktopShell>(container, window, [this] { return controller.get(); });
        engine->rootObjects().first()->setProperty("windowModel",
                                                   QVariant::fromValue<QObject *>(desktop->windowModel()));
        // --- End of the desktop shell. ---
        armFirstFrameWatch();
        // The bootstrap that follows keeps the event loop busy: the window's first frame (the splash picture) goes
        // out before it, or after the splash's wait at most on a platform that never shows the window.
        if (window) {
            co_await waitForSignalFor(window.data(), &QQuickWindow::frameSwapped, kSplashWait);
            BootDiagnostics::step(QStringLiteral("main:window-shown"));
        }
    }

    // The engine comes first, and the window's types start loading on the engine's own thread at once: the settings,
    // the token and the splash are done meanwhile, and the window is then created from the loaded types.
    void preloadScreens()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        QObject::connect(
            engine.get(), &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        // The screens' own errors: recorded like every other error of the run and reported.
        installUiErrorReporting(*engine);
        WiringAudit::instance().port(QStringLiteral("ui errors to the crash reporter"), true);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        screensPreload = std::make_unique<QQmlComponent>(engine.get(), mainScreen, QQmlComponent::Asynchronous);
    }

    void takeLockOrExit()
    {
        if (!SingleInstanceLock::instance().acquire()) {
            // --- Desktop shell: a link that started this second process goes to the running one. ---
            DesktopShell::handOverLinks(QCoreApplication::arguments());
            BootDiagnostics::step(QStringLiteral("boot:second-instance-exit"));
            std::fflush(nullptr);
            ::_exit(0);
        }
        BootDiagnostics::step(QStringLiteral("boot:single-instance-lock-acquired"));
    }

    void armFirstFrameWatch()
    {
        if (!window) {
            return;
        }
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [this] {
            if (!built) {
                built = true;
                BootDiagnostics::step(QStringLiteral("main:first-frame"));
            }
        });
        rasterStart.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (rasterised) {
                return;
            }
            rasterised = true;
            BootDiagnostics::step(QStringLiteral("main:first-frame-rasterized"),
                                  QStringLiteral("rasterMs=") +
                                      QString::number(rasterStart.nsecsElapsed() / 1e6, 'f', 1));
            announceReadiness(qEnvironmentVariable("VESK_READY_FILE"));
            releaseWindow();
            // The client's own window is up: the splash has done its work.
            splash.reset();
            if (root) {
                launch(QStringLiteral("after the first frame"), root->afterFirstFrame());
            } else {
                postFramePending = true;
            }
        });
        firstFrameWatch.start(boot::kFirstFrameWatch, [this] {
            splash.reset();
            // A window that never shows a frame still gets its controls.
            releaseWindow();
            if (!rasterised) {
                BootDiagnostics::step(QStringLiteral("main:NO-FRAME-RASTERIZED"),
                                      QStringLiteral("built=") +
                                          (built ? QStringLiteral("true") : QStringLiteral("false")) +
                                          QStringLiteral(" 疑似GPU/驱动/软渲染白屏(查显卡驱动/ANGLE)"));
            }
        });
    }

    // The window is built whole once its first frame, the splash picture alone, is out.
    void releaseWindow()
    {
        if (window && window->property("held").toBool()) {
            window->setProperty("held", false);
            BootDiagnostics::step(QStringLiteral("main:window-released"));
        }
    }

    Task<void> gate()
    {
        // Before the configuration is read: profiles store their subscription URL only in the obfuscated form.
        account::installProfileUrlCodec();
        // --- Account platform: configuration, source mode and the panel SDK's provider. ---
        // A local run (./scripts/run.sh against the stand-ins) hands the client its own account configuration file;
        // the shipped one is read otherwise.
        if (const QString file = qEnvironmentVariable("VESK_ACCOUNT_CONFIG_FILE"); !file.isEmpty()) {
            account::ConfigFileLoader::setPath(file);
            QTextStream(stdout) << "[Boot] account configuration from " << file << "\n";
        }
        try {
            co_await account::startAccountPlatform(container, account::BoardSdkProvider::instance(), accountDomains,
                                                   Preferences::instance().store());
            BootDiagnostics::step(QStringLiteral("boot:xboard-services-ready"));
        } catch (...) {
            BootDiagnostics::error(QStringLiteral("vuzuzi-services"), std::current_exception());
            QTextStream(stdout) << "[Boot] VUzuzi服务初始化失败，应用将继续启动: "
                                << scrubForLog(describeError(std::current_exception())) << "\n";
        }
        // --- End of the account platform. ---
        const int osVersion = QOperatingSystemVersion::current().majorVersion();
        BootDiagnostics::step(QStringLiteral("boot:os-version"), QStringLiteral("v=") + QString::number(osVersion));
        try {
            co_await MihomoCore::instance().preload();
            BootDiagnostics::step(QStringLiteral("boot:clash-core-preloaded"));
        } catch (...) {
            BootDiagnostics::error(QStringLiteral("clash-preload"), std::current_exception());
            QTextStream(stdout) << "[Boot] Clash core preload 失败，应用将继续启动: "
                                << scrubForLog(describeError(std::current_exception())) << "\n";
        }
        globalState().setBootstrap(bootstrap.stateHooks());
        bool configLoaded = false;
        try {
            co_await globalState().initApp(osVersion);
            configLoaded = true;
            BootDiagnostics::step(QStringLiteral("boot:global-state-init-done"));
        } catch (...) {
            BootDiagnostics::error(QStringLiteral("global-state-init"), std::current_exception());
        }
        sweepDebris(configLoaded);
        // --- Desktop shell: the window's start size and place. ---
        try {
            if (desktop) {
                desktop->initWindow();
            }
        } catch (...) {
            BootDiagnostics::error(QStringLiteral("window-init"), std::current_exception());
        }
        // --- End of the desktop shell. ---
        BootDiagnostics::step(QStringLiteral("boot:window-init-done"));
        VeskHttpOverrides::install();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
            // A pending exit check would fire after the clock is gone, and one the shutdown's own steps ask for
            // would start a timer that outlives the event loop.
            DetectionState::instance().stopChecks();
            QTextStream(stdout) << "应用生命周期状态改变: detached, 所有服务资源已释放。\n";
        });
        startApplication();
        BootDiagnostics::step(QStringLiteral("boot:ready-switch-to-app"));
    }

    // What an earlier client killed part-way left behind. Only under the lock, which startUi took: a second client
    // would take the temporaries of the running one for debris.
    void sweepDebris(bool configLoaded)
    {
        if (!SingleInstanceLock::instance().isHeld()) {
            return;
        }
        boot::DebrisSweep sweep;
        sweep.preferencesFile = AppPath::instance().preferencesFilePath();
        sweep.profilesDir = AppPath::instance().profilesPath();
        sweep.startedAt = startedAt;
        sweep.writerFolders = {platform::FileSecureStore::defaultFolder()};
        Preferences &preferences = Preferences::instance();
        const PreferencesStore *store = preferences.store();
        // Profiles are only taken for unreferenced against preferences that were found and read whole.
        if (configLoaded && !preferencesRecovered && store &&
            store->contains(QString::fromLatin1(Preferences::configKey)) && preferences.configReadWhole()) {
            QSet<QString> ids;
            for (const models::Profile &profile : globalState().config().profiles) {
                ids.insert(profile.id);
            }
            sweep.referencedProfiles = std::move(ids);
        }
        const boot::SweepResult swept = boot::sweepDebris(sweep);
        if (!swept.removed.isEmpty() || !swept.failed.isEmpty()) {
            BootDiagnostics::step(
                QStringLiteral("boot:debris-swept"),
                QStringLiteral("removed=%1 failed=%2").arg(swept.removed.size()).arg(swept.failed.size()));
            QTextStream(stdout) << "[Boot] removed what an interrupted run left: "
                                << swept.removed.join(QStringLiteral(", ")) << "\n";
            if (!swept.failed.isEmpty()) {
                QTextStream(stdout) << "[Boot] could not remove: " << swept.failed.join(QStringLiteral(", ")) << "\n";
            }
        }
    }

    void startApplication()
    {
        // The text measure and theme exist before the shell is ready and its first page lays out its rows.
        theme = std::make_unique<ThemeManager>(container, globalState());
        theme->start();
        // The screens follow the locale setting from here on, without a restart.
        localeScope = std::make_unique<LocaleScope>(container);
        localeScope->start();
        // Links leave the client through a handler that waits for the desktop's answer: one no browser opened is
        // reported and copied instead of lost.
        ExternalLinkHandler::install();
        // The account storage works over the preferences store, which is open by now.
        container.read(account::storageProvider.notifier()).setState(std::make_shared<account::SharedPrefsStorage>([] {
            return Preferences::instance().store();
        }));
        // The tools area and the navigation state offer the main window's pages; the state layer cannot name them.
        container.read(navigationItemsSourceProvider.notifier()).setState(NavigationItemsSource(&Navigation::getItems));
        ShellCore::Parts parts;
        // The account platform's parts of the running configuration: encrypted profiles, the API fallback.
        const auto apiFallback = std::make_shared<account::CoreApiFallbackInjector>();
        std::shared_ptr<ClashSetupPipeline> pipeline;
        {
            SetupPipelineHooks pipelineHooks = SetupPipelineHooks::defaults();
            account::PipelineParts accountParts;
            accountParts.boardConfig = account::BoardConfig::live();
            accountParts.apiFallback = apiFallback;
            const auto profileFiles = std::make_shared<account::EncryptedProfileFiles>();
            accountParts.profileIo = profileFiles;
            // The user's proxy chain.
            accountParts.chainStore = std::make_shared<account::ProxyChainStore>(QString(), profileFiles);
            accountParts.chainInjector = std::make_shared<account::CoreProxyChainInjector>();
            account::installPipelineParts(pipelineHooks, std::move(accountParts));
            WiringAudit::instance().handOut(QStringLiteral("SetupPipelineHooks"), pipelineHooks);
            pipeline = std::make_shared<ClashSetupPipeline>(std::move(pipelineHooks));
            parts.pipeline = pipeline;
        }
        parts.helperInstaller = &desktopHelperInstaller();
        parts.helperClient = &desktopHelperClient();
        shellCore = std::make_unique<ShellCore>(container, globalState(), std::move(parts));
        const std::shared_ptr<ControllerCore> core = shellCore->core();
        ControllerHooks controllerHooks = productHooks(&window, *shellCore);
        // --- Desktop shell: window, tray, launch at start-up and links for the controller. ---
        if (desktop) {
            desktop->fillControllerHooks(controllerHooks);
        }
        // --- End of the desktop shell. ---
        // The subscription guard admits connects and watches the subscription while connected.
        account::installGuardHooks(controllerHooks);
        controllerHooks.subscribeUrl = [this]() -> std::optional<QString> {
            const std::optional<account::DomainSubscription> &info = container.read(account::subscriptionInfoProvider);
            if (!info || info->subscribeUrl.isEmpty()) {
                return std::nullopt;
            }
            return info->subscribeUrl;
        };
        controllerHooks.goBackToFirstRoute = [this] {
            while (router && router->pop()) {
            }
        };
        WiringAudit::instance().handOut(QStringLiteral("ControllerHooks"), controllerHooks);
        // The run's one controller, published here and never replaced (see ShellCore::start).
        controller = std::make_unique<AppController>(container, core, std::move(controllerHooks), globalState());
        // Pages in an edit or search mode hold the window's close and hide until they leave it.
        connectBackBlock([this] { return controller.get(); });
        globalState().setAppController(controller.get());
        setInAppLogHook([this](const InAppLogLine &line) {
            if (controller) {
                controller->addLog(models::Log::fromInAppLine(line));
            }
        });
        DialogService::instance().setNotifierSink([this](const QString &text) { messages->show(text); });
        // The account area's error dialog exports the same diagnostics as the tools page.
        account::BoardNotification::setExportLogs([]() -> Task<bool> {
            auto exporting = exportLogs(appLogExportSources(ProviderContainer::root()));
            co_return co_await exporting;
        });
        if (window) {
            DialogService::instance().setRootWindow(window);
        }
        // Once notices can be shown: a failed save of the user's data before now is told at once.
        installSaveFailureNotice([](const QString &text) { notices::showNotifier(text); });
        // --- Sign-in: the session notifier over the stored token, the controller's part of a sign-out, and the
        // redirect following the sign-in state. ---
        container.read(account::initialTokenProvider.notifier()).setState(signedIn);
        {
            account::SignInPorts signIn;
            signIn.disconnect = [this]() -> Task<void> {
                if (controller) {
                    co_await controller->updateStatus(false);
                }
            };
            signIn.deleteProfile = [this](QString id) -> Task<void> {
                if (controller) {
                    co_await controller->deleteProfile(std::move(id));
                }
            };
            signIn.savePreferences = [this]() -> Task<void> {
                if (controller) {
                    co_await controller->savePreferences();
                }
            };
            signIn.preWarmCustomerService = [] {
                launch(QStringLiteral("customer service pre-warm"), account::CustomerServiceHelper::preWarm());
            };
            container.read(account::signInPortsProvider.notifier()).setState(std::move(signIn));
            account::CaptchaPorts captcha;
            captcha.solve = [](QString origin, account::CaptchaSpec spec) {
                return account::CaptchaSolver::instance().solve(std::move(origin), std::move(spec));
            };
            captcha = account::filledCaptchaPorts(container, std::move(captcha));
            WiringAudit::instance().handOut(QStringLiteral("CaptchaPorts"), captcha);
            container.read(account::captchaPortsProvider.notifier()).setState(std::move(captcha));
        }
        router = std::make_unique<AppRouter>(
            [this] { return container.read(account::boardUserAuthProvider).isAuthenticated; });
        logsFlagWatch = std::make_unique<account::LogsFlagWatch>(container, *router);
        signInWatch = container.listen(
            account::boardUserAuthProvider.select([](const account::UserAuthState &s) { return s.isAuthenticated; }),
            [this] {
                if (router) {
                    router->refresh();
                }
                if (startupNotices) {
                    startupNotices->signInChanged();
                }
            });
        // --- End of the sign-in. ---
        // --- Account home: the account screens below the shell (the home's dialog, the usage card, the chain
        // banner, the proxies view) move the router through this port. ---
        account::setAccountNavigation({[this](const QString &location, const QVariant &extra) {
                                           if (router) {
                                               router->go(location, extra);
                                           }
                                       },
                                       [this](const QString &location, const QVariant &extra) {
                                           if (router) {
                                               router->push(location, extra);
                                           }
                                       },
                                       [this] { return router ? router->extra() : QVariant(); },
                                       [this] { return router && router->pop(); },
                                       [this] { return router ? router->location() : QString(); }});
        {
            // The ticket screens: the conversation reads the ticket the route carried and leaves through the router.
            account::TicketPorts tickets;
            tickets.routeExtra = [this] { return router ? router->extra() : QVariant(); };
            tickets.back = [this] {
                if (router && !router->pop()) {
                    router->go(QStringLiteral("/mine"));
                }
            };
            tickets = account::filledTicketPorts(std::move(tickets));
            WiringAudit::instance().handOut(QStringLiteral("TicketPorts"), tickets);
            account::setTicketPorts(std::move(tickets));
        }
        {
            // The home's services: the guard, the latency test, the refreshes, the notices, the support channel
            // and the outbound mode over this client's state and controller.
            account::AccountHomeServices home = account::AccountHomeServices::standard(container);
            home.changeMode = [this](models::Mode mode) {
                if (controller) {
                    controller->changeMode(mode);
                }
            };
            WiringAudit::instance().handOut(QStringLiteral("AccountHomeServices"), home);
            account::setAccountHomeServices(std::move(home));
        }
        {
            // The user centre's services: the sign-in notifier, the plan list and the snack bar of this client.
            account::MineServices mine = account::MineServices::standard(container);
            WiringAudit::instance().handOut(QStringLiteral("MineServices"), mine);
            account::setMineServices(std::move(mine));
        }
        // --- End of the account home. ---
        // --- Support chat: the side panel over the web view when there is one, else the browser. ---
        {
            account::CustomerServicePorts support;
            support.webViewInstalled = [] { return WebView2Check::isInstalled(); };
            support.showChatPanel = [](const account::ChatPanelRequest &request) {
                account::SupportChat::instance().show(request);
            };
            support.openExternal = [](const QUrl &url) { return launchExternalSafely(url.toString()); };
            // The desktop has no in-app browser view: the system browser shows the page.
            support.openInAppBrowser = [](const QUrl &url) { return launchExternalSafely(url.toString()); };
            WiringAudit::instance().handOut(QStringLiteral("CustomerServicePorts"), support);
            account::setCustomerServicePorts(std::move(support));
            account::SupportChat::instance().setState(&container);
        }
        // --- End of the support chat. ---
        {
            // The knowledge-base article: the complete document in the web view when there is one.
            account::DocsPorts docs;
            docs.webViewInstalled = [] { return WebView2Check::isInstalled(); };
            WiringAudit::instance().handOut(QStringLiteral("DocsPorts"), docs);
            account::setDocsPorts(std::move(docs));
        }
        {
            account::SubscriptionGuardHooks guard =
                account::guardHooks({controller.get(), router.get(), &DetectionState::instance(), &container});
            guard.saveFile = [](models::Profile profile, QByteArray bytes) {
                return account::ProfileExtension::saveFile(std::move(profile), std::move(bytes));
            };
            account::fillGuardPoolHooks(guard, container);
            guard.refreshSubscriptionInfo = [this](bool silent, bool reimportProfile) -> Task<void> {
                co_await container.read(account::boardUserAuthProvider.notifier())
                    .refreshSubscriptionInfo(reimportProfile, silent);
            };
            WiringAudit::instance().handOut(QStringLiteral("SubscriptionGuardHooks"), guard);
            account::subscriptionGuardService().setHooks(std::move(guard));
        }
        account::installGuardIntoConnectToggle();
        {
            // The connect control waits for the account initialisation.
            account::ConnectToggleServices toggle = account::connectToggleServices();
            toggle.initializationReady = [this] { return container.read(account::isInitializedProvider); };
            account::setConnectToggleServices(std::move(toggle));
        }

        RootApplication::Hooks hooks;
        hooks.controller = [this] { return controller.get(); };
        hooks.core = core;
        hooks.isConnected = [] { return globalState().isStart(); };
        hooks.readInt = [](const QString &key) -> std::optional<qint64> {
            PreferencesStore *store = Preferences::instance().store();
            return store ? store->getInt(key) : std::nullopt;
        };
        hooks.writeInt = [](const QString &key, qint64 value) {
            if (PreferencesStore *store = Preferences::instance().store()) {
                store->setInt(key, value);
            }
        };
        hooks.localIpAddress = [] { return utils::getLocalIpAddress(); };
        hooks.openLogFile = []() -> Task<void> {
            co_await FileLogSink::instance().init(AppPath::instance().homeDirPath());
        };
        hooks.installSdkLogger = [this] {
            const models::ClashConfig &patch = container.read(patchClashConfigProvider);
            const bool capture = container.read(appSettingProvider).logCapture;
            BoardLogger::install(std::make_shared<CaptureLogger>(sdkLevelOf(patch.logLevel), capture));
            if (capture && !container.read(appSettingProvider).openLogs) {
                container.read(appSettingProvider.notifier()).updateState([](models::AppSettingProps s) {
                    s.openLogs = true;
                    return s;
                });
            }
        };
        // The installed logger follows the core's log level and the capture switch as the user changes them.
        logLevelWatch = container.listen(
            patchClashConfigProvider.select([](const models::ClashConfig &patch) { return patch.logLevel; }),
            [this] { applyLoggerMinLevel(sdkLevelOf(container.read(patchClashConfigProvider).logLevel)); });
        logCaptureWatch = container.listen(
            appSettingProvider.select([](const models::AppSettingProps &props) { return props.logCapture; }), [this] {
                applyLoggerCapture(container.read(appSettingProvider).logCapture,
                                   sdkLevelOf(container.read(patchClashConfigProvider).logLevel));
            });
        // The automatic update check: after the first frame, on the maintenance timer and after configuration
        // changes; one flow at a time, its dialog included.
        updateAutoCheck = std::make_unique<account::UpdateAutoCheck>(
            container, [](account::UpdateCheckState state, bool dismissible) {
                return account::showUpdateDialog(std::move(state), dismissible);
            });
        hooks.checkForUpdates = [this] {
            if (updateAutoCheck) {
                updateAutoCheck->request();
            }
        };
        hooks.watchConfigChanges = [this](std::function<void()> onChange) -> std::optional<QString> {
            if (!account::BoardConfig::installed()) {
                return QStringLiteral("BoardConfig not initialized. Call initialize() first.");
            }
            QObject::connect(account::BoardConfig::live().get(), &account::BoardConfig::configChanged, root.get(),
                             std::move(onChange));
            return std::nullopt;
        };
        hooks.currentApiFallbackNode = [pipeline] { return pipeline->currentApiFallbackNodeYaml(); };
        hooks.lastInjectedApiFallbackNode = [apiFallback] { return apiFallback->lastApplied(); };
        hooks.applyProfileSilently = [this] {
            if (controller) {
                controller->applyProfileDebounce(true);
            }
        };
        hooks.destroyLinks = [this] {
            if (desktop) {
                desktop->stopLinks();
            }
        };
        hooks.disposeSdk = [] { boardsdk::BoardSDK::instance().dispose(); };
        hooks.destroyCore = [] { return MihomoCore::instance().destroy(); };
        WiringAudit::instance().handOut(QStringLiteral("RootApplication::Hooks"), hooks);
        root = std::make_unique<RootApplication>(hooks);
        root->start();
        root->watchApiFallbackConfig();
        // The managers stacked around the application: the system proxy and the core's messages.
        shellCore->start([this] { return controller.get(); });
        // The subscription side of the import and of profile updates: the URL pool, the downloads with their
        // fallbacks, the encrypted subscription service and the signed-in account.
        {
            account::ProfileImportPorts ports = account::profileImportPorts();
            account::fillSubscriptionPorts(ports, container, accountDomains);
            account::setProfileImportPorts(std::move(ports));
            account::installProfileUpdateHooks(container);
        }

        connectivity = std::make_unique<ConnectivityManager>(
            [this](const QList<ConnectivityKind> &kinds) {
                if (root) {
                    launch(QStringLiteral("network change"), root->onNetworkChange(kinds));
                }
            },
            std::make_unique<NetworkInformationSource>());
        connectivity->start();

        AppStateManager::Hooks stateHooks;
        stateHooks.controller = [this] { return controller.get(); };
        stateHooks.refreshProviderHealthChecks = [core]() { return core->refreshProviderHealthChecks(); };
        stateHooks.clearItemHeightCaches = [] { globalState().cacheHeightMap.clear(); };
        stateHooks.startExitCheck = [] { DetectionState::instance().startCheck(); };
        // Back from the background: the scene graph may have dropped its frame, draw one at once.
        stateHooks.resumeRendering = [this] {
            if (Render *frames = render()) {
                frames->resume();
            }
            if (window) {
                window->requestUpdate();
            }
        };
        stateHooks.resumeOnPointer = [] {
            if (Render *frames = render()) {
                frames->resume();
            }
        };
        // The desktop's own light or dark setting, read from its settings (the toolkit here cannot name the
        // desktop's colour scheme).
        stateHooks.platformBrightness = []() -> std::optional<models::Brightness> {
            return AppThemeState::instance().platformBrightness();
        };
        WiringAudit::instance().handOut(QStringLiteral("AppStateManager::Hooks"), stateHooks);
        stateManager = std::make_unique<AppStateManager>(container, stateHooks);
        stateManager->watchWindow(window);
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, stateManager.get(),
                         [this](Qt::ApplicationState s) { stateManager->onApplicationState(s); });
        shell->setCloseHandler([this] {
            if (controller) {
                launch(QStringLiteral("close requested"), controller->handleBackOrExit());
            }
        });
        // --- Desktop shell: tray, hotkeys, launch at start-up, link hand-over. ---
        if (desktop) {
            desktop->start();
        }
        // --- End of the desktop shell. ---
        shell->setReady(router.get(), globalState().isPre);
        // --- Sign-in: the account initialisation starts with the first screens; a stored token is trusted at once
        // and checked behind. ---
        launch(QStringLiteral("account initialisation"), [this]() -> Task<void> {
            try {
                co_await container.read(account::initializationProvider.notifier()).initialize();
            } catch (...) {
                QTextStream(stdout) << "[Application] 预热初始化失败: "
                                    << scrubForLog(describeError(std::current_exception())) << "\n";
            }
        });
        launch(QStringLiteral("quick sign-in"), container.read(account::boardUserAuthProvider.notifier()).quickAuth());
        // --- End of the sign-in. ---
        // --- Notices: fetched shortly after start, the due ones popped up once per run. ---
        {
            StartupNotices::Hooks noticeHooks = StartupNotices::standardHooks(container);
            WiringAudit::instance().handOut(QStringLiteral("StartupNotices::Hooks"), noticeHooks);
            startupNotices = std::make_unique<StartupNotices>(container, std::move(noticeHooks));
            startupNotices->start();
        }
        auditPorts();
        if (postFramePending) {
            postFramePending = false;
            launch(QStringLiteral("after the first frame"), root->afterFirstFrame());
        }
    }

    // The ports below the shell that the start-up installs; written out for the test of the assembled client.
    void auditPorts()
    {
        WiringAudit &audit = WiringAudit::instance();
        audit.port(QStringLiteral("BackBlockGate.sink"), BackBlockGate::instance().hasSink());
        audit.port(QStringLiteral("SaveFailureSink"), platform::hasSaveFailureSink());
        audit.port(QStringLiteral("DialogService.rootWindow"), DialogService::instance().hasNavigator());
        audit.port(QStringLiteral("AccountNavigation"), account::hasAccountNavigation());
        audit.port(QStringLiteral("AccountHomeServices.installed"), account::hasAccountHomeServices());
        audit.port(QStringLiteral("NavigationItemsSource"), !container.read(navigationsStateProvider).value.isEmpty());
        // The core side fills its own hooks when it is made; what it ended up with is what the client runs on.
        audit.handOut(QStringLiteral("CoreHandlerHooks"), shellCore->mihomo().clashInterface().handlerHooks());
        if (const ClashManager *messages = shellCore->coreMessageManager()) {
            audit.handOut(QStringLiteral("ClashManagerHooks"), messages->installedHooks());
        }
        const QString file = qEnvironmentVariable("VESK_WIRING_FILE");
        if (!file.isEmpty() && !audit.writeTo(file)) {
            QTextStream(stderr) << "Talmir: the wiring report cannot be written to " << file << "\n";
        }
    }

    static LogLevel sdkLevelOf(models::LogLevel level)
    {
        switch (level) {
        case models::LogLevel::debug:
            return LogLevel::debug;
        case models::LogLevel::info:
        case models::LogLevel::app:
            return LogLevel::info;
        case models::LogLevel::warning:
            return LogLevel::warning;
        case models::LogLevel::error:
        case models::LogLevel::silent:
            return LogLevel::error;
        }
        return LogLevel::info;
    }

    QGuiApplication &app;
    ProviderContainer &container;
    AppBootstrap bootstrap;
    std::unique_ptr<MessageManager> messages;
    std::unique_ptr<ShellModel> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    const QUrl mainScreen{QStringLiteral("qrc:/qt/qml/Vesk/shell/Main.qml")};
    std::unique_ptr<QQmlComponent> screensPreload;
    std::unique_ptr<SplashWindow> splash;
    QPointer<QQuickWindow> window;
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<LocaleScope> localeScope;
    // The selected panel domain and the reachable ones, read by the panel SDK's provider.
    std::shared_ptr<account::AccountDomains> accountDomains = std::make_shared<account::AccountDomains>();
    std::unique_ptr<ShellCore> shellCore;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<StartupNotices> startupNotices;
    ProviderSubscription signInWatch;
    ProviderSubscription logLevelWatch;
    ProviderSubscription logCaptureWatch;
    std::unique_ptr<account::LogsFlagWatch> logsFlagWatch;
    std::unique_ptr<RootApplication> root;
    std::unique_ptr<account::UpdateAutoCheck> updateAutoCheck;
    std::unique_ptr<ConnectivityManager> connectivity;
    std::unique_ptr<AppStateManager> stateManager;
    // Goes first: its tray and hotkeys call into the controller.
    std::unique_ptr<DesktopShell> desktop;
    Timer firstFrameWatch;
    QElapsedTimer rasterStart;
    bool built = false;
    bool rasterised = false;
    bool postFramePending = false;
    bool signedIn = false;
    // The damaged preferences file was moved aside at start: the configuration in it is gone.
    bool preferencesRecovered = false;
    const QDateTime startedAt = QDateTime::currentDateTime();
};

} // namespace

namespace {
// The engine-level error hook: what escapes an event's handler (a slot, a timer, a QML call into C++) is recorded and
// reported instead of ending the process unseen.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        return boot::deliverGuarded([&] { return QApplication::notify(receiver, event); });
    }
};
} // namespace

int runApplication(int argc, char *argv[])
{
    // Before the first file is made: what the client and the core it starts write is for this user alone.
    OwnerOnlyFiles::restrictNewFiles();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // The guarded scope: whatever escapes a detached job, a timer or a slot is recorded and reported.
    setUncaughtErrorHandler([](const QString &where, std::exception_ptr error) {
        BootDiagnostics::error(QStringLiteral("zone-guarded"), describeError(error), where);
        CrashReporter::report(error);
    });
    BootDiagnostics::step(QStringLiteral("main:entry"), QStringLiteral("args=") + QString::number(argc - 1));
    if (BootDiagnostics::lastSessionDidCrash()) {
        BootDiagnostics::step(QStringLiteral("main:last-session-crashed"), QStringLiteral("detected"));
    }
    if (boot::isWebViewTitleBarProcess(arguments)) {
        BootDiagnostics::step(QStringLiteral("main:webview-child-exit"));
        return 0;
    }
    BootDiagnostics::step(QStringLiteral("main:after-webview-titlebar-check"));
    globalState().isService = false;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QTextStream(stderr) << "Talmir: no display found, running on the offscreen platform\n";
    }
    // The captcha's and the support chat's web views.
    prepareForWebViews();
    // An error that escapes every handler ends the process, but not before the boot log has it.
    static const std::terminate_handler previousTerminate = std::set_terminate([] {
        boot::recordTermination();
        if (previousTerminate)
            previousTerminate();
        std::abort();
    });
    // Widgets only for the tray's menu; the screens are Qt Quick.
    GuardedApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vesk"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Talmir"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vesk"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    installQuitOnSignals(app);
    // Once the names are set: they are part of the folders' paths.
    tightenOwnFolders();

    // Before the core facade is first used: its handler takes the helper client it is created with.
    CoreHelperClient::setInstance(&desktopHelperClient());
    ProviderContainer container;
    ProviderContainer::setRoot(&container);
    int result = 0;
    {
        ClientRun run(app, container);
        launch(QStringLiteral("boot"), run.boot(arguments));
        result = QGuiApplication::exec();
        // Save, stop the system proxy and the core, each bounded: the window is gone within about 13 s.
        finishAfterLoop(run.dispose(), std::chrono::seconds(15));
    }
    // Timers stopped after the last event loop (the run's own, as it is destroyed) leave their deletion posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProviderContainer::setRoot(nullptr);
    CoreHelperClient::setInstance(nullptr);
    return result;
}

} // namespace vesk
