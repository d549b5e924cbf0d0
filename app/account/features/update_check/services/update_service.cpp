/*
 * Decides whether the configured version is newer than the running one and whether the update is
 * forced. checkForUpdatesWithFallback() waits for the configuration, compares the versions through
 * Semver and returns a map for the caller, with exceptions for the cases in which no answer is
 * possible. Semver first cleans the text and then reduces it to numbers and an optional
 * pre-release tag, so that loosely written versions still compare. autoCheckSignature() and
 * shouldSkipAutoCheck() serve the automatic check, which uses them to tell whether the offer has
 * changed since the last time.
 */
#include "account/features/update_check/services/update_service.h"

#include "account/config/board_config.h"
#include "account/config/oss_mode.h"
#include "account/features/update_check/models/update_check_state.h"
#include "log/common_print.h"
#include "log/file_logger.h"
#include "log/package_info_source.h"
#include "runtime/clock.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger serviceLogger(QStringLiteral("update_service"));

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Waits for the remote configuration's first `ready` state, at most `limit`; false when it did not come (or the
// accessor went away). The connection ends with the wait on every way out.
Task<bool> waitUntilReady(std::shared_ptr<BoardConfigAccessor> accessor, std::chrono::milliseconds limit)
{
    // The signal and the timer both lead to settle, and the shared flag lets only the first of
    // them set the outcome. Both objects are shared because the callbacks hold them independently
    // of this frame.
    auto outcome = std::make_shared<detail::SharedOutcome<bool>>();
    auto settled = std::make_shared<bool>(false);
    const auto settle = [outcome, settled](bool ready) {
        if (!*settled) {
            *settled = true;
            outcome->setValue(ready);
        }
    };
    FrameScope scope;
    QObject::connect(
        accessor.get(), &BoardConfigAccessor::stateChanged, scope.context(),
        [settle](ConfigAccessorState state) {
            // Other states do not end the wait; without a ready state the timer does, with false.
            if (state == ConfigAccessorState::ready) {
                settle(true);
            }
        },
        Qt::QueuedConnection);
    Timer limitTimer;
    limitTimer.start(limit, [settle] { settle(false); });
    const bool ready = co_await detail::SharedOutcome<bool>::wait(outcome);
    co_return ready;
}

} // namespace

// Maps full-width digits and the full-width stop to ASCII and drops zero-width characters, the
// byte order mark and control characters below 0x20, so that pasted text parses. For example
// U+FF12 is 2 above U+FF10 and becomes "2". Working on code points keeps surrogate pairs whole.
QString UpdateService::sanitizeVersion(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        if (cp >= 0xFF10 && cp <= 0xFF19) {
            out.append(QChar(char16_t(u'0' + (cp - 0xFF10))));
        } else if (cp == 0xFF0E) {
            out.append(QLatin1Char('.'));
        } else if (cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0xFEFF || cp < 0x20) {
            continue;
        } else {
            out.append(QString::fromUcs4(&cp, 1));
        }
    }
    return out.trimmed();
}

// Turns text into numeric parts and a pre-release tag. "v1.2.0-3+x" loses its "v", then "+x", then
// has "-3" turned into ".3", which gives the parts 1, 2, 0, 3 and no tag. The order matters: build
// text is cut off before dashes are looked at, so a dash inside it has no effect.
UpdateService::Semver UpdateService::Semver::parse(const QString &text)
{
    const QString sanitized = sanitizeVersion(text);
    QString s = sanitized;
    // Skips any prefix up to the first digit. Text without a digit stays whole and ends up with no
    // parts below.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isAsciiDigit(s[i])) {
            s = s.mid(i);
            break;
        }
    }
    if (const qsizetype plus = s.indexOf(QLatin1Char('+')); plus >= 0) {
        s.truncate(plus);
    }
    // A dash before a digit counts as a further part, so "1.2.0-3" is newer than "1.2.0" instead
    // of being taken for a pre-release.
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == QLatin1Char('-') && isAsciiDigit(s[i + 1])) {
            s[i] = QLatin1Char('.');
        }
    }
    Semver out;
    QString core = s;
    if (const qsizetype dash = s.indexOf(QLatin1Char('-')); dash >= 0) {
        core = s.left(dash);
        const QString candidate = s.mid(dash + 1);
        qsizetype letters = 0;
        while (letters < candidate.size() && isAsciiLetter(candidate[letters])) {
            ++letters;
        }
        static const QStringList tags{QStringLiteral("rc"),       QStringLiteral("alpha"), QStringLiteral("beta"),
                                      QStringLiteral("preview"),  QStringLiteral("pre"),   QStringLiteral("dev"),
                                      QStringLiteral("snapshot"), QStringLiteral("a"),     QStringLiteral("b")};
        // The whole run of leading letters must be a known tag, in either case: "rc.1" and "Beta2"
        // match. An unknown suffix is dropped, so "1.2.0-hotfix" equals "1.2.0".
        if (tags.contains(candidate.left(letters).toLower())) {
            out.preRelease = candidate;
        }
    }
    qsizetype end = 0;
    // Stops at the first character that is neither a digit nor a dot: "1.2x3" yields 1.2.
    while (end < core.size() && (isAsciiDigit(core[end]) || core[end] == QLatin1Char('.'))) {
        ++end;
    }
    QList<qint64> parts;
    for (const QString &piece : core.left(end).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok);
        // A piece too large for 64 bits counts as 0 and does not mark the version unparsable.
        parts.append(ok ? value : 0);
    }
    if (parts.isEmpty()) {
        // Empty text is plain version 0, while text such as "latest" is also 0 but flagged, so
        // that the comparison can warn. Either way parts holds at least one number.
        out.unparsable = !sanitized.isEmpty();
        parts = {0};
    }
    out.parts = parts;
    return out;
}

// Missing parts count as 0, so "1.2" equals "1.2.0". With equal numbers a release ranks above its
// pre-releases: "1.2.0-rc1" is older than "1.2.0", and "beta2" is older than "rc1".
int UpdateService::Semver::compare(const Semver &a, const Semver &b)
{
    const qsizetype length = std::max(a.parts.size(), b.parts.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < a.parts.size() ? a.parts[i] : 0;
        const qint64 y = i < b.parts.size() ? b.parts[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.preRelease.isEmpty() != b.preRelease.isEmpty()) {
        return a.preRelease.isEmpty() ? 1 : -1;
    }
    // Code-unit order, as the configuration's authors wrote the tags.
    const int byText = QString::compare(a.preRelease, b.preRelease, Qt::CaseSensitive);
    return byText < 0 ? -1 : (byText > 0 ? 1 : 0);
}

// Hands the warning back instead of logging it. The result is still computed when a text cannot be
// parsed: that side counts as 0, so an unparsable latest version is not newer than "1.2", but
// "1.2" is newer than an unparsable current one.
UpdateService::Comparison UpdateService::compareVersions(const QString &current, const QString &latest)
{
    const Semver newer = Semver::parse(latest);
    const Semver running = Semver::parse(current);
    Comparison out;
    if (newer.unparsable || running.unparsable) {
        const auto marker = [](bool bad) { return bad ? QStringLiteral("[不可解析]") : QStringLiteral("[ok]"); };
        out.warning = QStringLiteral("[update] 版本号无法解析,本次比较可能失真: latest=\"%1\"%2 current=\"%3\"%4")
                          .arg(latest, marker(newer.unparsable), current, marker(running.unparsable));
    }
    out.newer = Semver::compare(newer, running) > 0;
    return out;
}

bool UpdateService::isNewerVersion(const QString &current, const QString &latest)
{
    const Comparison result = compareVersions(current, latest);
    if (result.warning) {
        commonPrint().log(*result.warning);
    }
    return result.newer;
}

// Skips only when the last check is recent and the offer is unchanged. With a window of 21,600,000
// ms, a check 18,000,000 ms ago is skipped if the signatures match, and one exactly 21,600,000 ms
// ago is not. An empty current signature always lets the check run.
bool UpdateService::shouldSkipAutoCheck(const QString &currentSignature, qint64 lastAtMs, qint64 nowMs,
                                        const QString &storedSignature, qint64 windowMs)
{
    return nowMs - lastAtMs < windowMs && !currentSignature.isEmpty() && storedSignature == currentSignature;
}

// Joins the version, the force flag and the minimum version, for example "1.4.0|false|1.2.0". A
// change in one of these ends the throttling early, whereas a new address or changelog does not.
// Empty means there is no version for this platform to compare.
QString UpdateService::autoCheckSignature()
{
    const std::optional<UpdateRichConfig> config = BoardConfig::updateConfig();
    if (!config || config->isEmpty()) {
        return {};
    }
    const std::optional<UpdatePlatformInfo> info = config->platformInfo();
    if (!info || info->version.isEmpty()) {
        return {};
    }
    return info->version + QLatin1Char('|') + boolText(info->force) + QLatin1Char('|') +
           config->minVersion.value_or(QString());
}

Task<QString> UpdateService::getCurrentVersion()
{
    const std::optional<AppPackageInfo> info = currentPackageInfo();
    // An empty version would parse as 0 and make nearly every offer look newer, so missing
    // information is an error.
    if (!info) {
        throw std::runtime_error("package information is not available");
    }
    co_return info->version;
}

Task<QVariantMap> UpdateService::checkForUpdatesWithFallback()
{
    if (OssModeManager::currentMode() == 1) {
        // The built-in source set ships its updates with the packages themselves.
        throw UpdateCheckException(UpdateCheckFailure::noUpdateConfig,
                                   QStringLiteral("内置 OSS 模式不做更新检查（更新归打包链路管）"));
    }
    const std::shared_ptr<BoardConfigAccessor> accessor = BoardConfig::installed();
    if (!accessor) {
        throw std::logic_error("BoardConfig not initialized. Call initialize() first.");
    }
    // waitUntilReady() hears only state changes, so a configuration that is already ready must
    // bypass it or the wait would run to its limit.
    if (accessor->state() != ConfigAccessorState::ready) {
        auto waiting = waitUntilReady(accessor, kConfigReadyLimit);
        if (!co_await waiting) {
            throw UpdateCheckException(UpdateCheckFailure::configNotReady,
                                       QStringLiteral("OSS 配置在 30 秒内未加载完成（网络不通？）"));
        }
    }
    const std::optional<UpdateRichConfig> config = BoardConfig::updateConfig();
    if (!config || config->isEmpty()) {
        throw UpdateCheckException(UpdateCheckFailure::noUpdateConfig,
                                   QStringLiteral("OSS 配置已加载但不包含 update 字段"));
    }
    const QString current = co_await getCurrentVersion();
    const std::optional<UpdatePlatformInfo> info = config->platformInfo();
    if (!info || info->version.isEmpty()) {
        throw UpdateCheckException(UpdateCheckFailure::noPlatformInfo,
                                   QStringLiteral("OSS update 字段里没有 windows 的版本"));
    }
    const bool hasUpdate = isNewerVersion(current, info->version);
    const QString minVersion = config->minVersion.value_or(QString());
    const bool belowMinimum = !minVersion.isEmpty() && isNewerVersion(current, minVersion);
    // Forcing needs a newer version to go to. Running 1.0 with minimum 1.1 and latest 1.2 is
    // forced; with latest 1.0 it is not, although 1.0 is below the minimum.
    const bool forceUpdate = (info->force || belowMinimum) ? hasUpdate : false;
    // The arguments are swapped in role here: true means that the minimum lies above the latest
    // version. This is only logged and does not change the result.
    if (!minVersion.isEmpty() && isNewerVersion(info->version, minVersion)) {
        serviceLogger.warning(QStringLiteral("⚠️ OSS update 配置矛盾: min_version(%1) 高于最新版本(%2), "
                                             "强制更新无法到达 min_version, 低于它的用户也不会被提示更新")
                                  .arg(minVersion, info->version));
    }
    serviceLogger.info(QStringLiteral("更新检查: 当前=%1, 最新=%2, hasUpdate=%3, force=%4")
                           .arg(current, info->version, boolText(hasUpdate), boolText(forceUpdate)));
    QVariantMap result{{QStringLiteral("currentVersion"), current},
                       {QStringLiteral("latestVersion"), info->version},
                       {QStringLiteral("hasUpdate"), hasUpdate},
                       {QStringLiteral("updateUrl"), info->url},
                       {QStringLiteral("releaseNotes"), config->changelog.value_or(QString())},
                       {QStringLiteral("forceUpdate"), forceUpdate}};
    // The digest and signature keys exist only when configured, so a reader can tell absent from
    // empty. UpdateInstaller::canInstallInApp() needs both to be non-blank.
    if (info->sha256) {
        result.insert(QStringLiteral("sha256"), *info->sha256);
    }
    if (info->sig) {
        result.insert(QStringLiteral("sig"), *info->sig);
    }
    co_return result;
}

} // namespace vesk::account
