# Build settings of the foundation: keys shared with the panel side, the constants key, the built-in
# remote-configuration list and the insecure-TLS switch. They reach the code through a generated header
# in the build folder (never through compiler flags, so they stay out of build logs); none is printed.

set(XOR_KEY "" CACHE STRING "Default subscription decryption key shared with the panel's encryption script")
set(VESK_ALT_XOR_KEY "" CACHE STRING "Subscription key of the alternate remote-configuration source")
set(VESK_CONSTANTS_KEY "" CACHE STRING "Key of the obfuscated built-in constants")
set(VESK_BUILTIN_OSS_URLS "REPLACE_WITH_OBFUSCATED_BUILTIN_OSS_URL" CACHE STRING
    "Built-in remote-configuration addresses, each base64 over XOR with VESK_CONSTANTS_KEY (a CMake list)")
set(VESK_CRASH_REPORT_DSN "" CACHE STRING "Address (DSN) of the crash-report service; empty sends nothing")
mark_as_advanced(XOR_KEY VESK_ALT_XOR_KEY VESK_CONSTANTS_KEY VESK_BUILTIN_OSS_URLS VESK_CRASH_REPORT_DSN)

# Presentation only: which skin draws the account surfaces and the brand colour they are painted in.
set(VESK_SKIN_ID "classic" CACHE STRING "Skin of the account home, login page and narrow navigation: classic, orb or brand")
set(VESK_BRAND_COLOR "" CACHE STRING "Brand colour as six hexadecimal digits with an optional leading #; empty for the built-in colours")

option(ALLOW_INSECURE_TLS "Accept invalid TLS certificates (development builds only)" OFF)
if(ALLOW_INSECURE_TLS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  message(FATAL_ERROR "ALLOW_INSECURE_TLS can only be turned on in a Debug build")
endif()

# A value as a C array initialiser of its bytes, so no text of the setting can end up as C++ source.
function(vesk_bytes_initialiser out value)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "{${bytes}0x00}" PARENT_SCOPE)
endfunction()

vesk_bytes_initialiser(VESK_XOR_KEY_BYTES "${XOR_KEY}")
vesk_bytes_initialiser(VESK_ALT_XOR_KEY_BYTES "${VESK_ALT_XOR_KEY}")
vesk_bytes_initialiser(VESK_CONSTANTS_KEY_BYTES "${VESK_CONSTANTS_KEY}")
string(REPLACE ";" "\n" _vesk_oss_joined "${VESK_BUILTIN_OSS_URLS}")
vesk_bytes_initialiser(VESK_BUILTIN_OSS_URLS_BYTES "${_vesk_oss_joined}")
vesk_bytes_initialiser(VESK_CRASH_REPORT_DSN_BYTES "${VESK_CRASH_REPORT_DSN}")
vesk_bytes_initialiser(VESK_SKIN_ID_BYTES "${VESK_SKIN_ID}")
vesk_bytes_initialiser(VESK_BRAND_COLOR_BYTES "${VESK_BRAND_COLOR}")
if(ALLOW_INSECURE_TLS)
  set(VESK_ALLOW_INSECURE_TLS_VALUE true)
else()
  set(VESK_ALLOW_INSECURE_TLS_VALUE false)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${VESK_APP_BINARY_DIR}/common/build_settings.h @ONLY)
