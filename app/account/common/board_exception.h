#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vesk::account {

// Base of the account layer's exceptions: a machine code and a user-facing (Chinese) message.
// Equality looks only at code and message, whatever the subclass, so a parse and a storage
// failure with the same texts compare equal.
class BoardException : public std::exception {
public:
    BoardException(QString code, QString message);
    ~BoardException() override = default;

    const QString &code() const { return codeText; }
    const QString &message() const { return messageText; }

    // "ClassName(CODE: message)" plus the subclass's extra lines.
    virtual QString toString() const = 0;
    const char *what() const noexcept override;

    bool operator==(const BoardException &other) const
    {
        return codeText == other.codeText && messageText == other.messageText;
    }

protected:
    QString header(const char *className) const;

private:
    QString codeText;
    QString messageText;
    mutable std::string whatText;
};

size_t qHash(const BoardException &e, size_t seed = 0) noexcept;

class BoardConfigException : public BoardException {
public:
    using BoardException::BoardException;
    QString toString() const override;

    static BoardConfigException notInitialized();
    static BoardConfigException panelTypeNotConfigured();
};

class BoardParseException : public BoardException {
public:
    BoardParseException(QString code, QString message, QString dataType);
    const QString &dataType() const { return type; }
    QString toString() const override;

    static BoardParseException domainSubscription();
    static BoardParseException domainUser();

private:
    QString type;
};

class BoardStorageException : public BoardException {
public:
    BoardStorageException(QString code, QString message, QString operation, QString key);
    const QString &operation() const { return op; }
    const QString &key() const { return storageKey; }
    QString toString() const override;

    // "STORAGE_ERROR" with the given message for a failed "read", "write" or "delete" of key.
    static BoardStorageException storageError(const QString &message, const QString &operation, const QString &key);

private:
    QString op;
    QString storageKey;
};

} // namespace vesk::account
