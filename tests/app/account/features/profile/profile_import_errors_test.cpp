/*
 * Checks how the text of a failed import becomes an error class and a message for the user. Two
 * tables drive it: the first feeds raw texts straight to the classification and the message
 * choice, the second starts from exceptions, lets downloadFailure wrap them and classifies the
 * wrapped text. The class is read from the words of the text alone, so rewording a prefix in the
 * wrapper can move an error to another class.
 */
#include "account/features/profile/services/profile_import_errors.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

TEST(ImportErrors, ClassificationAndUserMessages)
{
    struct Case {
        const char *text;
        ImportErrorType type;
        const char *message;
    };
    // The whole text decides, not one phrase: "下载超时" alone is a download error, but followed by
    // "TimeoutException" it is a network error. "TIMEOUT" matches in capitals too. Rows of one
    // class can still differ in message: "FormatException: bad" and "something odd" are both
    // unknownError, yet only the first blames the app's configuration.
    const Case cases[] = {
        {"Exception: 下载超时: TimeoutException: 下载超时", ImportErrorType::networkError,
         "网络连接失败，请检查网络设置后重试"},
        {"connection TIMEOUT", ImportErrorType::networkError, "网络连接失败，请检查网络设置后重试"},
        {"下载超时", ImportErrorType::downloadError, "配置文件下载失败，请检查订阅链接是否正确"},
        {"HTTP请求失败: Invalid HTTP header field value", ImportErrorType::downloadError,
         "配置文件下载失败：HTTP请求头格式错误，请稍后重试"},
        {"HTTP 500 FormatException", ImportErrorType::downloadError, "配置文件下载失败：请求格式错误，请稍后重试"},
        {"配置文件格式错误: validateConfig", ImportErrorType::validationError,
         "配置文件格式验证失败，请联系服务提供商检查配置格式"},
        {"Exception: 订阅返回的配置无有效节点(proxies/proxy-providers 均空或仅剩兜底),已保留原有配置",
         ImportErrorType::unknownError, "导入失败，请稍后重试或联系技术支持"},
        {"无法保存", ImportErrorType::storageError, "保存配置失败，请检查存储空间"},
        {"FormatException: bad", ImportErrorType::unknownError, "导入失败：应用配置错误，请稍后重试或重启应用"},
        {"something odd", ImportErrorType::unknownError, "导入失败，请稍后重试或联系技术支持"},
    };
    for (const Case &item : cases) {
        const QString text = QString::fromUtf8(item.text);
        EXPECT_EQ(classifyImportError(text), item.type) << item.text;
        EXPECT_EQ(userFriendlyImportMessage(text, item.type), QString::fromUtf8(item.message)) << item.text;
    }
    EXPECT_EQ(importErrorTypeName(ImportErrorType::validationError), "validationError");
}

// A failed download is reworded so that its class survives into the text the classification reads.
TEST(ImportErrors, ADownloadFailureKeepsItsKindInTheText)
{
    struct Case {
        std::exception_ptr error;
        const char *text;
        ImportErrorType type;
    };
    // Both std::runtime_error rows have the same type, so their text picks the prefix:
    // "validateConfig" gets the format prefix, while a text about saving gets the general download
    // prefix and stays a download error.
    const Case cases[] = {
        {std::make_exception_ptr(TimeoutException(QStringLiteral("下载超时"))),
         "Exception: 下载超时: TimeoutException: 下载超时", ImportErrorType::networkError},
        {std::make_exception_ptr(SocketException(QStringLiteral("refused"))), "Exception: 网络连接失败: refused",
         ImportErrorType::networkError},
        {std::make_exception_ptr(
             HttpClientException(HttpClientException::Kind::badResponse, QStringLiteral("HTTP 404"), 404)),
         "Exception: HTTP请求失败: HTTP 404", ImportErrorType::downloadError},
        {std::make_exception_ptr(std::runtime_error("validateConfig: no proxies")),
         "Exception: 配置文件格式错误: validateConfig: no proxies", ImportErrorType::validationError},
        {std::make_exception_ptr(std::runtime_error("保存失败")), "Exception: 下载配置失败: 保存失败",
         ImportErrorType::downloadError},
    };
    for (const Case &item : cases) {
        const ImportError wrapped = downloadFailure(item.error);
        EXPECT_EQ(QString::fromUtf8(wrapped.what()), QString::fromUtf8(item.text));
        EXPECT_EQ(classifyImportError(QString::fromUtf8(wrapped.what())), item.type) << item.text;
    }
}

} // namespace
} // namespace vesk::account
