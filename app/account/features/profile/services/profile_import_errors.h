#pragma once

#include "runtime/exceptions.h"

#include <QString>

#include <exception>

namespace vesk::account {

// Class of a failed import, by its error text.
enum class ImportErrorType { networkError, downloadError, validationError, storageError, unknownError };
QString importErrorTypeName(ImportErrorType type);

// The classification of an import error and its text for the user; the same in every language, except the refusal
// of a profile over the size caps, which is told in the user's language.
ImportErrorType classifyImportError(const QString &errorText);
QString userFriendlyImportMessage(const QString &errorText, ImportErrorType type);
// Such a message as a non-Chinese screen shows it: the catalog's text where the catalog has the same message, the
// system's own text otherwise. A Chinese screen shows the system's text unchanged. The system tells these in Chinese
// in every language; where the catalog already says the same thing, a reader of another language is told it in
// words they can read, and the state and the log keep the system's text.
QString importMessageForScreen(const QString &message);

// A plain error with a message: its text is "Exception: " and the message, as the classification expects.
class ImportError : public NamedException {
public:
    explicit ImportError(const QString &message) : NamedException("Exception", message) {}
};

// A failed download in the wording the classification reads: time-outs, socket and HTTP failures keep their kind
// in the text.
ImportError downloadFailure(std::exception_ptr error);

} // namespace vesk::account
