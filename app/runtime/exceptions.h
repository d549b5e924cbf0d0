#pragma once

#include <exception>

#include <QString>

#include <stdexcept>

namespace vesk {

// Error classes of the network and parsing layers. Their texts start with the class name because
// callers (the error humaniser, the remote-configuration classifier) recognise errors by those names.
class NamedException : public std::runtime_error {
public:
    NamedException(const char *typeName, const QString &message);
    // The message without the leading type name.
    const QString &message() const { return text; }

private:
    QString text;
};

#define VESK_NAMED_EXCEPTION(Name)                                                                                     \
    class Name : public NamedException {                                                                               \
    public:                                                                                                            \
        static constexpr const char *typeName = #Name;                                                                 \
        explicit Name(const QString &message = QString()) : NamedException(typeName, message) {}                       \
    };

// Name resolution or connection failures below HTTP.
VESK_NAMED_EXCEPTION(SocketException)
// Time limits of a whole operation.
VESK_NAMED_EXCEPTION(TimeoutException)
// TLS handshake and certificate failures.
VESK_NAMED_EXCEPTION(HandshakeException)
// Text that does not parse (JSON, base64, UTF-8...).
VESK_NAMED_EXCEPTION(FormatException)
// An HTTP exchange that broke its protocol or answered a status its caller does not take ("HTTP 502").
VESK_NAMED_EXCEPTION(HttpException)

#undef VESK_NAMED_EXCEPTION

// Failure of a request made through the client's HTTP layer. The text reads
// "HttpClientException [kind]: message", where kind names what went wrong.
class HttpClientException : public NamedException {
public:
    static constexpr const char *typeName = "HttpClientException";
    enum class Kind {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse,
        cancel,
        connectionError,
        unknown
    };

    HttpClientException(Kind kind, const QString &message, int statusCode = 0);
    Kind kind() const { return errorKind; }
    int statusCode() const { return status; }
    static const char *kindName(Kind kind);

private:
    Kind errorKind;
    int status;
};

// Whether the error is a failed connection: the socket, a time limit or the TLS handshake. Each caller adds what
// else it counts as a transport failure.
bool isConnectionFailure(std::exception_ptr error);

} // namespace vesk
