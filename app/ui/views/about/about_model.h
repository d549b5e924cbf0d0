#pragma once

// The about page: the product, the client's version, the core it runs, the platform, and the developer-mode gesture
// (seven taps on the version text, each at most 2 s after the one before).

#include "log/app_package_info.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// "v" and the version, then " (build)" when there is a build number.
QString aboutVersionText(const AppPackageInfo &info);
// The core's version as the page shows it: the core's own text with a leading "v"; the built-in text when the core
// names none. A fixed text alone would name a version other than the one placed beside the client whenever that
// core is replaced, so the running core is asked and the fixed text is only the fallback.
QString aboutCoreVersionText(const std::optional<QString> &reported);
// The name of the operating system family the client runs on ("Windows", "macOS", "Linux", …): "Windows" where the
// client is meant to run, and the truth where a stand-in platform hosts it.
QString aboutPlatformName(const QString &kernelType);

// Counts taps on the version text: a pause of more than 2 s starts the count again from the next tap.
class DevModeTapCounter {
public:
    static constexpr std::chrono::milliseconds maxGap{2000};
    static constexpr int tapsNeeded = 7;

    enum class Outcome { nothing, remaining, enable };
    struct Step {
        Outcome outcome = Outcome::nothing;
        // Taps still needed, for Outcome::remaining.
        int remaining = 0;
    };

    // One tap at a monotonic time in milliseconds, with developer mode on or off before it.
    Step tap(qint64 nowMs, bool devModeOn);
    int count() const { return taps; }

private:
    int taps = 0;
    std::optional<qint64> lastTap;
};

struct AboutSources {
    std::function<AppPackageInfo()> packageInfo;
    // The running core's version; none when it reports none.
    std::function<Task<std::optional<QString>>()> coreVersion;
    std::function<void(const QString &)> notify;
    std::function<qint64()> monotonicMs;
    std::function<QString()> kernelType;
    std::function<QString()> systemVersion;

    static AboutSources standard();
};

class AboutModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString coreName READ coreName CONSTANT)
    Q_PROPERTY(QString coreVersion READ coreVersion NOTIFY changed)
    Q_PROPERTY(QString coreType READ coreType CONSTANT)
    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(QString systemVersion READ systemVersion CONSTANT)

public:
    explicit AboutModel(QObject *parent = nullptr);
    // state: none uses the process's; sources: empty members use the standard ones.
    AboutModel(ProviderContainer *state, AboutSources sources, QObject *parent = nullptr);
    ~AboutModel() override;

    static QString productName() { return QStringLiteral("Talmir"); }
    QString versionText() const;
    static QString coreName() { return QStringLiteral("Mihomo"); }
    QString coreVersion() const { return aboutCoreVersionText(reportedVersion); }
    static QString coreType() { return QStringLiteral("Clash.Meta (clash.meta)"); }
    QString platform() const;
    QString systemVersion() const;

    Q_INVOKABLE void onVersionTap();
    Task<void> loadCoreVersion();

signals:
    void changed();

private:
    ProviderContainer &state() const;

    ProviderContainer *container = nullptr;
    AboutSources sources;
    DevModeTapCounter counter;
    std::optional<QString> reportedVersion;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
