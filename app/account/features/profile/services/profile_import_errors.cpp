#include "account/features/profile/services/profile_import_errors.h"

#include "common/app_localizations.h"
#include "common/yaml_to_json.h"
#include "core/core_error.h"
#include "core/profile_file_exception.h"
#include "core/profile_sanity.h"
#include "runtime/launch.h"

#include <QCoroFuture>
#include <QDir>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk::account {

namespace {

// Why the text does not parse as a profile, or none when it does. Only asked after the node check said no, so a
// good profile is never parsed twice.
Task<std::optional<QString>> yamlParseFailureOffThread(QString text)
{
    auto parsing = QtConcurrent::run([yaml = std::move(text)]() -> std::optional<QString> {
        try {
            (void)YamlToJson::parseAndConvert(yaml.toStdString());
            return std::nullopt;
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    });
    co_return co_await parsing;
}

QSet<QString> &checkedProfileFiles()
{
    static QSet<QString> files;
    return files;
}

} // namespace

Task<void> refuseUnusableProfileText(QString text)
{
    if (text.trimmed().isEmpty()) {
        co_return;
    }
    bool realNodes = false;
    std::optional<QString> tooLarge;
    try {
        Task<bool> checking = configHasRealNodesOffThread(text);
        realNodes = co_await checking;
    } catch (const ProfileTooLargeException &e) {
        tooLarge = QString::fromUtf8(e.what());
    }
    if (tooLarge) {
        throw ProfileContentRefused(QStringLiteral("订阅配置超出解析上限,已保留原有配置: ") + *tooLarge);
    }
    if (realNodes) {
        co_return;
    }
    // Text that does not parse also has no nodes; it is told as what it is, so that the log and the user see a
    // parse failure rather than an empty subscription.
    Task<std::optional<QString>> parsing = yamlParseFailureOffThread(std::move(text));
    if (const std::optional<QString> parseFailure = co_await parsing) {
        throw ProfileContentRefused(QStringLiteral("订阅配置解析失败(格式错误),已保留原有配置: ") + *parseFailure);
    }
    throw ProfileContentRefused(
        QStringLiteral("订阅返回的配置无有效节点(proxies/proxy-providers 均空或仅剩兜底),已保留原有配置"));
}

std::optional<std::pair<ImportErrorType, QString>> coreApplyFailure(std::exception_ptr applyFailure,
                                                                    const QString &errorText)
{
    try {
        std::rethrow_exception(applyFailure);
    } catch (const CoreSetupException &e) {
        if (isProfileRejectedByCore(applyFailure)) {
            return std::pair{ImportErrorType::validationError,
                             userFriendlyImportMessage(errorText, ImportErrorType::validationError)};
        }
        return std::pair{ImportErrorType::unknownError, coreSetupFailureHint(e)};
    } catch (...) {
        return std::nullopt;
    }
}

void noteCheckedProfileFile(const QString &path)
{
    checkedProfileFiles().insert(QDir::cleanPath(path));
}

bool takeCheckedProfileFile(const QString &path)
{
    return checkedProfileFiles().remove(QDir::cleanPath(path));
}

QString importErrorTypeName(ImportErrorType type)
{
    switch (type) {
    case ImportErrorType::networkError:
        return QStringLiteral("networkError");
    case ImportErrorType::downloadError:
        return QStringLiteral("downloadError");
    case ImportErrorType::validationError:
        return QStringLiteral("validationError");
    case ImportErrorType::storageError:
        return QStringLiteral("storageError");
    case ImportErrorType::unknownError:
        break;
    }
    return QStringLiteral("unknownError");
}

ImportErrorType classifyImportError(const QString &errorText)
{
    struct Rule {
        const char16_t *needle;
        ImportErrorType type;
    };
    static const Rule rules[] = {
        {u"timeout", ImportErrorType::networkError},
        {u"连接失败", ImportErrorType::networkError},
        {u"network", ImportErrorType::networkError},
        {u"下载", ImportErrorType::downloadError},
        {u"http", ImportErrorType::downloadError},
        {u"响应", ImportErrorType::downloadError},
        {u"validateconfig", ImportErrorType::validationError},
        {u"格式错误", ImportErrorType::validationError},
        {u"解析", ImportErrorType::validationError},
        {u"配置文件格式错误", ImportErrorType::validationError},
        {u"clash配置", ImportErrorType::validationError},
        {u"invalid config", ImportErrorType::validationError},
        {u"存储", ImportErrorType::storageError},
        {u"文件", ImportErrorType::storageError},
        {u"保存", ImportErrorType::storageError},
    };
    const QString lower = errorText.toLower();
    for (const Rule &rule : rules) {
        if (lower.contains(QString::fromUtf16(rule.needle))) {
            return rule.type;
        }
    }
    return ImportErrorType::unknownError;
}

QString userFriendlyImportMessage(const QString &errorText, ImportErrorType type)
{
    // A profile refused for its size says so, whichever step refused it: the download or the conversion.
    if (ProfileTooLargeException::isIn(errorText)) {
        return AppLocalizations().subProfileTooLarge();
    }
    const bool badHeader = errorText.contains(QStringLiteral("Invalid HTTP header field value"));
    const bool badFormat = errorText.contains(QStringLiteral("FormatException"));
    switch (type) {
    case ImportErrorType::networkError:
        return QStringLiteral("网络连接失败，请检查网络设置后重试");
    case ImportErrorType::downloadError:
        if (badHeader) {
            return QStringLiteral("配置文件下载失败：HTTP请求头格式错误，请稍后重试");
        }
        if (badFormat) {
            return QStringLiteral("配置文件下载失败：请求格式错误，请稍后重试");
        }
        return QStringLiteral("配置文件下载失败，请检查订阅链接是否正确");
    case ImportErrorType::validationError:
        return QStringLiteral("配置文件格式验证失败，请联系服务提供商检查配置格式");
    case ImportErrorType::storageError:
        return QStringLiteral("保存配置失败，请检查存储空间");
    case ImportErrorType::unknownError:
        break;
    }
    if (badHeader || badFormat) {
        return QStringLiteral("导入失败：应用配置错误，请稍后重试或重启应用");
    }
    return QStringLiteral("导入失败，请稍后重试或联系技术支持");
}

QString importMessageForScreen(const QString &message)
{
    const AppLocalizations texts;
    if (texts.localeName().startsWith(u"zh")) {
        return message;
    }
    // Only the messages whose meaning a catalog key carries; the rest have no text of their own in other languages.
    if (message == QStringLiteral("网络连接失败，请检查网络设置后重试")) {
        return texts.vuzuziNetworkConnectionFailed();
    }
    return message;
}

ImportError downloadFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &e) {
        return ImportError(QStringLiteral("下载超时: ") + QString::fromUtf8(e.what()));
    } catch (const SocketException &e) {
        return ImportError(QStringLiteral("网络连接失败: ") + e.message());
    } catch (const HttpClientException &e) {
        return ImportError(QStringLiteral("HTTP请求失败: ") + e.message());
    } catch (const ProfileContentRefused &e) {
        // The subscription arrived and was refused before anything was written: that is its reason.
        return ImportError(e.message());
    } catch (const ProfileFileException &e) {
        // The subscription arrived; the disk refused it. Told as a failed save, never as a failed download: the
        // user's remedy is the disk, not the subscription link.
        return ImportError(QStringLiteral("保存配置文件失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        const QString text = describeError(error);
        if (text.contains(QStringLiteral("validateConfig"))) {
            return ImportError(QStringLiteral("配置文件格式错误: ") + text);
        }
        return ImportError(QStringLiteral("下载配置失败: ") + text);
    }
}

} // namespace vesk::account
