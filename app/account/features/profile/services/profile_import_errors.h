#pragma once

#include "runtime/exceptions.h"
#include "runtime/task.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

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

// Downloaded profile text that will not be written: over the parse caps, not a YAML mapping, or without a real node.
// It passes the download's wrapping unchanged, so that it is told as what it is and not as a failed download.
class ProfileContentRefused : public ImportError {
public:
    using ImportError::ImportError;
};

// The new profile was saved but the core could not take it: what the user is told is the core's own reason (a
// rejected profile as a validation failure), not a guess from the words of the core's message, which may well name
// "http" or a file.
class ImportApplyFailed : public ImportError {
public:
    ImportApplyFailed(const QString &message, QString shown, ImportErrorType type)
        : ImportError(message), told(std::move(shown)), errorType(type)
    {
    }
    const QString &shown() const { return told; }
    ImportErrorType type() const { return errorType; }

private:
    QString told;
    ImportErrorType errorType;
};

// The class and the user's text of a failed apply whose cause the core named (a CoreSetupException), or none.
std::optional<std::pair<ImportErrorType, QString>> coreApplyFailure(std::exception_ptr applyFailure,
                                                                    const QString &errorText);

// Checks downloaded profile text before anything is written, on a worker (a large profile takes seconds to parse),
// and raises ProfileContentRefused with the import's own words when it is unusable: so a subscription that does not
// validate never replaces a file, not even for a moment.
Task<void> refuseUnusableProfileText(QString text);

// Profile files whose text passed that check just before it was written: the import need not read and parse them
// once more. Taken once; a file written without the check is checked after it was written, as before.
void noteCheckedProfileFile(const QString &path);
bool takeCheckedProfileFile(const QString &path);

// A failed download in the wording the classification reads: time-outs, socket and HTTP failures keep their kind
// in the text.
ImportError downloadFailure(std::exception_ptr error);

} // namespace vesk::account
