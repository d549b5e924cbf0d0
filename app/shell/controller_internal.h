#pragma once

// Helpers that several of the files defining AppController share; not for use outside them.

#include <QString>

#include <exception>

namespace vesk::controller_internal {

// The error's text as the logs show it.
QString errorText(std::exception_ptr error);

// A profile that does not parse (format, JSON or YAML): the subscription is re-imported to mend it.
bool isFormatError(std::exception_ptr error);

} // namespace vesk::controller_internal
