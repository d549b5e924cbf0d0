#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vesk::boardsdk {

// Every failure the panel SDK reports to its callers. Callers tell the cases apart by class and by
// code (the HTTP status of the failed reply, when there was one).
class BoardException : public std::exception {
public:
    explicit BoardException(QString message, std::optional<int> code = std::nullopt);
    ~BoardException() override = default;

    const QString &message() const { return messageText; }
    std::optional<int> code() const { return statusCode; }

    // The message, then "（错误码: <code>）" when there is a code.
    QString toString() const;
    const char *what() const noexcept override;

    // The class name, for logs.
    virtual const char *typeName() const { return "BoardException"; }

private:
    QString messageText;
    std::optional<int> statusCode;
    mutable std::string whatText;
};

#define VESK_BOARD_EXCEPTION(Name)                                                                                     \
    class Name : public BoardException {                                                                               \
    public:                                                                                                            \
        using BoardException::BoardException;                                                                          \
        const char *typeName() const override { return #Name; }                                                        \
    };

// An error reply of the panel (code = status), a failed envelope, an unreadable reply (no code).
VESK_BOARD_EXCEPTION(ApiException)
// The panel answered 401.
VESK_BOARD_EXCEPTION(AuthException)
// No reply at all: connection failure, time-out, TLS failure.
VESK_BOARD_EXCEPTION(NetworkException)
// The SDK used before it was set up, or set up with empty values.
VESK_BOARD_EXCEPTION(ConfigException)
// An argument refused before any request was sent.
VESK_BOARD_EXCEPTION(ParameterException)
// Pinning refused a server certificate; stays inside the certificate check.
VESK_BOARD_EXCEPTION(CertificateException)

#undef VESK_BOARD_EXCEPTION

} // namespace vesk::boardsdk
