#pragma once

// The tools page and its application settings rows as a view model: which entries each section holds, what the
// settings rows show and write, and the maintenance actions on the running core.

#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class ToolsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList generalEntries READ generalEntries NOTIFY changed)
    Q_PROPERTY(QStringList networkEntries READ networkEntries NOTIFY changed)
    Q_PROPERTY(QStringList diagnosticsEntries READ diagnosticsEntries NOTIFY changed)
    Q_PROPERTY(QStringList aboutEntries READ aboutEntries NOTIFY changed)
    Q_PROPERTY(QVariantList moreItems READ moreItems NOTIFY changed)
    Q_PROPERTY(QString currentProfileId READ currentProfileId NOTIFY changed)
    Q_PROPERTY(QString aboutSubtitle READ aboutSubtitle NOTIFY changed)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(QString themeModeText READ themeModeText NOTIFY changed)
    Q_PROPERTY(QStringList themeModeOptions READ themeModeOptions CONSTANT)
    Q_PROPERTY(QStringList themeModeTexts READ themeModeTexts NOTIFY changed)
    Q_PROPERTY(QVariantList localeOptions READ localeOptions CONSTANT)
    Q_PROPERTY(QStringList localeTexts READ localeTexts NOTIFY changed)
    Q_PROPERTY(int localeIndex READ localeIndex NOTIFY changed)
    Q_PROPERTY(QString localeSubtitle READ localeSubtitle NOTIFY changed)
    Q_PROPERTY(bool autoLaunch READ autoLaunch WRITE setAutoLaunch NOTIFY changed)
    Q_PROPERTY(bool silentLaunch READ silentLaunch WRITE setSilentLaunch NOTIFY changed)
    Q_PROPERTY(bool autoRun READ autoRun WRITE setAutoRun NOTIFY changed)
    Q_PROPERTY(bool logCapture READ logCapture WRITE setLogCapture NOTIFY changed)
    Q_PROPERTY(QString logLevel READ logLevel NOTIFY changed)
    Q_PROPERTY(QStringList logLevelOptions READ logLevelOptions CONSTANT)

public:
    // The core, the shell and the platform as the page uses them; each replaceable by tests.
    struct Hooks {
        std::function<Task<bool>()> flushDnsCache;
        std::function<Task<bool>()> flushFakeIp;
        // None on success, "__core_not_running__" without a core, else the error text.
        std::function<Task<std::optional<QString>>()> updateGeoDatabases;
        // True when the archive was saved, false when the save dialog was cancelled; throws on failure.
        std::function<Task<bool>()> exportLogs;
        // The loopback tool beside the executable, none on a platform that has no such tool.
        std::function<std::optional<QString>()> loopbackToolPath;
        std::function<bool(const QString &path)> fileExists;
        // Starts the tool; true when the platform reported success.
        std::function<bool(const QString &path)> launchTool;
    };
    static Hooks defaultHooks();
    static constexpr auto coreNotRunning = "__core_not_running__";

    explicit ToolsModel(QObject *parent = nullptr);
    ToolsModel(ProviderContainer *state, Hooks hooks, QObject *parent = nullptr);

    QStringList generalEntries() const;
    QStringList networkEntries() const;
    QStringList diagnosticsEntries() const;
    QStringList aboutEntries() const;
    // The navigation items listed under "More": {icon, title, view}.
    QVariantList moreItems() const;
    QString currentProfileId() const;
    QString aboutSubtitle() const;
    // The page another part of the client registered for an entry that opens one; empty when none did.
    Q_INVOKABLE QUrl pageFor(const QString &entry) const;
    Q_INVOKABLE static QString routeFor(const QString &entry);

    // Theme: the shown mode is light or dark; a stored system shows as dark.
    QString themeMode() const;
    QString themeModeText() const;
    static QStringList themeModeOptions();
    static QStringList themeModeTexts();
    // The dialog's result: undefined (dismissed, or the selected radio tapped again) changes nothing.
    Q_INVOKABLE void changeThemeMode(const QVariant &value);

    // Language: the options are Default (the empty text), en, ja, ru and zh_CN.
    static QVariantList localeOptions();
    static QStringList localeTexts();
    // The option the stored locale selects (0, Default, when it names none of them).
    int localeIndex() const;
    QString localeSubtitle() const;
    // Only a different entry changes the language: a dismissal, the selected radio tapped again or the current
    // entry picked again leave the stored text as it is. Default stores none.
    Q_INVOKABLE void changeLocale(const QVariant &value);

    bool autoLaunch() const;
    void setAutoLaunch(bool value);
    bool silentLaunch() const;
    void setSilentLaunch(bool value);
    bool autoRun() const;
    void setAutoRun(bool value);
    bool logCapture() const;
    void setLogCapture(bool value);
    QString logLevel() const;
    static QStringList logLevelOptions();
    Q_INVOKABLE void changeLogLevel(const QVariant &value);

    // The custom rules entry without a current profile.
    Q_INVOKABLE void customRulesUnavailable();
    Q_INVOKABLE void startLoopbackTool();
    Q_INVOKABLE void flush();
    Q_INVOKABLE void updateGeo();
    // Under the loading bar of the page scaffold that hosts `host`, when there is one; else with notifiers.
    Q_INVOKABLE void exportLogs(QQuickItem *host = nullptr);
    Q_INVOKABLE void disableDevMode();
    Task<void> runFlush();
    Task<void> runUpdateGeo();
    Task<void> runExportLogs(QPointer<QQuickItem> host = {});
    Task<void> runDisableDevMode();

signals:
    void changed();

private:
    ProviderContainer &providers() const;
    bool devMode() const;

    ProviderContainer *container = nullptr;
    Hooks hooks;
    std::vector<ProviderSubscription> subscriptions;
};

} // namespace vesk
