#pragma once

#include <string>
#include <string_view>

namespace vesk::helper {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string decodeUtf8Lossy(std::string_view bytes);

// Leading and trailing ASCII white space removed.
std::string_view trimWhitespace(std::string_view text);

} // namespace vesk::helper
