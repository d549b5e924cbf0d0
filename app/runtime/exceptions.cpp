/*
 * Builds the texts of the error classes and tells connection failures from other errors. The class
 * name leads what(), while message() keeps the bare text. An HTTP client error carries its kind in
 * the name part: kind cancel with message "stop" reads "HttpClientException [cancel]: stop".
 */
#include "runtime/exceptions.h"

namespace vesk {

// An empty message drops the colon too, leaving just the type name.
NamedException::NamedException(const char *typeName, const QString &message)
    : std::runtime_error(message.isEmpty() ? std::string(typeName)
                                           : std::string(typeName) + ": " + message.toStdString()),
      text(message)
{
}

const char *HttpClientException::kindName(Kind kind)
{
    switch (kind) {
    case Kind::connectionTimeout:
        return "connectionTimeout";
    case Kind::sendTimeout:
        return "sendTimeout";
    case Kind::receiveTimeout:
        return "receiveTimeout";
    case Kind::badCertificate:
        return "badCertificate";
    case Kind::badResponse:
        return "badResponse";
    case Kind::cancel:
        return "cancel";
    case Kind::connectionError:
        return "connectionError";
    case Kind::unknown:
        break;
    }
    return "unknown";
}

namespace {

// Appended in place: g++ 12 at -O2 takes the chain of operator+ on temporaries for an overflow (GCC bug 105651).
std::string kindTypeName(HttpClientException::Kind kind)
{
    std::string name = HttpClientException::typeName;
    name += " [";
    name += HttpClientException::kindName(kind);
    name += ']';
    return name;
}

} // namespace

// The temporary string outlives the base constructor call, which copies the characters, so passing
// c_str() is enough.
HttpClientException::HttpClientException(Kind kind, const QString &message, int statusCode)
    : NamedException(kindTypeName(kind).c_str(), message), errorKind(kind), status(statusCode)
{
}

// Matches by class, so an HttpClientException gives false even when its kind is connectionTimeout.
bool isConnectionFailure(std::exception_ptr error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const SocketException &) {
        return true;
    } catch (const TimeoutException &) {
        return true;
    } catch (const HandshakeException &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vesk
