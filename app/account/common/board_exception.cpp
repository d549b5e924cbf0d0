/*
 * Builds the account layer's exceptions and the texts they show. Each subclass formats itself
 * through the shared header() and may append lines of its own, and what() turns that virtual text
 * into bytes for handlers that know only std::exception. The static factories pair fixed codes
 * with user-facing messages.
 */
#include "account/common/board_exception.h"

#include <QHashFunctions>

namespace vesk::account {

BoardException::BoardException(QString code, QString message)
    : codeText(std::move(code)), messageText(std::move(message))
{
}

const char *BoardException::what() const noexcept
{
    // Building the text allocates and can throw; an exception leaving this noexcept method would
    // end the process, so a fixed name is returned instead.
    try {
        whatText = toString().toStdString();
    } catch (...) {
        return "BoardException";
    }
    // The pointer refers to this object's own buffer: it is good until the next what() call on the
    // object or its destruction.
    return whatText.c_str();
}

QString BoardException::header(const char *className) const
{
    // With the code "STORAGE_ERROR" and the message "disk full", a storage exception gives
    // "BoardStorageException(STORAGE_ERROR: disk full)".
    return QString::fromLatin1(className) + u'(' + codeText + QStringLiteral(": ") + messageText + u')';
}

size_t qHash(const BoardException &e, size_t seed) noexcept
{
    // Hashes the same two texts that operator== compares, so equal exceptions of different
    // subclasses get equal hashes.
    return qHashMulti(seed, e.code(), e.message());
}

QString BoardConfigException::toString() const
{
    return header("BoardConfigException");
}

BoardConfigException BoardConfigException::notInitialized()
{
    return {QStringLiteral("CONFIG_NOT_INITIALIZED"), QStringLiteral("配置未初始化，无法获取面板类型")};
}

BoardConfigException BoardConfigException::panelTypeNotConfigured()
{
    return {QStringLiteral("PANEL_TYPE_NOT_CONFIGURED"), QStringLiteral("配置文件中未指定面板类型 (panelType)")};
}

BoardParseException::BoardParseException(QString code, QString message, QString dataType)
    : BoardException(std::move(code), std::move(message)), type(std::move(dataType))
{
}

QString BoardParseException::toString() const
{
    return header("BoardParseException") + QStringLiteral("\n  DataType: ") + type;
}

BoardParseException BoardParseException::domainSubscription()
{
    return {QStringLiteral("PARSE_ERROR"), QStringLiteral("解析领域订阅信息失败"),
            QStringLiteral("DomainSubscription")};
}

BoardParseException BoardParseException::domainUser()
{
    return {QStringLiteral("PARSE_ERROR"), QStringLiteral("解析领域用户信息失败"), QStringLiteral("DomainUser")};
}

BoardStorageException::BoardStorageException(QString code, QString message, QString operation, QString key)
    : BoardException(std::move(code), std::move(message)), op(std::move(operation)), storageKey(std::move(key))
{
}

QString BoardStorageException::toString() const
{
    return header("BoardStorageException") + QStringLiteral("\n  Operation: ") + op + QStringLiteral("\n  Key: ") +
           storageKey;
}

BoardStorageException BoardStorageException::storageError(const QString &message, const QString &operation,
                                                          const QString &key)
{
    return {QStringLiteral("STORAGE_ERROR"), message, operation, key};
}

} // namespace vesk::account
