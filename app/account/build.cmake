# Build settings of the account platform: where the remote configuration lives, which panel family and API prefix
# the client speaks, the encrypted-subscription switch and the panel domains the client accepts. Like the
# foundation's keys they reach the code through a generated header; empty values turn the feature they feed off.
set(OSS_URL_1 "" CACHE STRING "Remote-configuration address (an HTTPS object-storage URL)")
set(OSS_URL_2 "" CACHE STRING "Second remote-configuration address")
set(OSS_URL_3 "" CACHE STRING "Third remote-configuration address")
set(OSS_URL_4 "" CACHE STRING "Fourth remote-configuration address")
set(PANEL_TYPE "vuzuzi" CACHE STRING "Panel family the client speaks: vuzuzi, v2board or xv2b")
set(API_PREFIX "/api/v1" CACHE STRING "Path prefix of the panel API")
set(VESK_SUBSCRIPTION_ENCRYPTED "yes" CACHE STRING "Whether subscriptions are fetched in their encrypted form (yes/no)")
set(VESK_ALLOWED_DOMAINS "" CACHE STRING "Comma-separated panel domain suffixes; empty accepts any panel domain")
mark_as_advanced(OSS_URL_1 OSS_URL_2 OSS_URL_3 OSS_URL_4 VESK_ALLOWED_DOMAINS)

# The foundation's build.cmake defines the same helper; this part may be read first.
if(NOT COMMAND vesk_bytes_initialiser)
  function(vesk_bytes_initialiser out value)
    string(HEX "${value}" hex)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    set(${out} "{${bytes}0x00}" PARENT_SCOPE)
  endfunction()
endif()

vesk_bytes_initialiser(VESK_OSS_URL_1_BYTES "${OSS_URL_1}")
vesk_bytes_initialiser(VESK_OSS_URL_2_BYTES "${OSS_URL_2}")
vesk_bytes_initialiser(VESK_OSS_URL_3_BYTES "${OSS_URL_3}")
vesk_bytes_initialiser(VESK_OSS_URL_4_BYTES "${OSS_URL_4}")
vesk_bytes_initialiser(VESK_PANEL_TYPE_BYTES "${PANEL_TYPE}")
vesk_bytes_initialiser(VESK_API_PREFIX_BYTES "${API_PREFIX}")
vesk_bytes_initialiser(VESK_SUBSCRIPTION_ENCRYPTED_BYTES "${VESK_SUBSCRIPTION_ENCRYPTED}")
vesk_bytes_initialiser(VESK_ALLOWED_DOMAINS_BYTES "${VESK_ALLOWED_DOMAINS}")


# The user routing backend (which remote-configuration source each user belongs to): its base URL, API key and the
# pepper of its user keys. Empty URL or key leaves the backend off: every user stays with the file's sources.
set(VESK_ROUTING_BACKEND_URL "" CACHE STRING "Base URL of the user routing backend (an HTTPS URL)")
set(VESK_ROUTING_BACKEND_KEY "" CACHE STRING "API key of the user routing backend")
set(VESK_EMAIL_HASH_PEPPER "" CACHE STRING "HMAC key of the routing backend's user keys (64 URL-safe base64 characters)")
mark_as_advanced(VESK_ROUTING_BACKEND_URL VESK_ROUTING_BACKEND_KEY VESK_EMAIL_HASH_PEPPER)
vesk_bytes_initialiser(VESK_ROUTING_BACKEND_URL_BYTES "${VESK_ROUTING_BACKEND_URL}")
vesk_bytes_initialiser(VESK_ROUTING_BACKEND_KEY_BYTES "${VESK_ROUTING_BACKEND_KEY}")
vesk_bytes_initialiser(VESK_EMAIL_HASH_PEPPER_BYTES "${VESK_EMAIL_HASH_PEPPER}")

# The update-signing public key: base64 of a 32-byte Ed25519 key. Without it no installer is run from inside the
# client: the update address opens in the browser instead.
set(VESK_UPDATE_PUBLIC_KEY "" CACHE STRING "Update-signing Ed25519 public key (base64 of 32 bytes)")
mark_as_advanced(VESK_UPDATE_PUBLIC_KEY)
vesk_bytes_initialiser(VESK_UPDATE_PUBLIC_KEY_BYTES "${VESK_UPDATE_PUBLIC_KEY}")

# The two third-party client credentials of the unlock check's probes: the Netflix speed-test client token (32 letters
# and digits) and the Disney+ web-client key. Empty by default: the Netflix check then decides from the title pages
# alone and the Disney+ check reports that it could not decide.
set(VESK_UNLOCK_NETFLIX_TOKEN "" CACHE STRING "Client token of the Netflix speed-test API used by the unlock check")
set(VESK_UNLOCK_DISNEY_KEY "" CACHE STRING "Public web-client key of the Disney+ device API used by the unlock check")
mark_as_advanced(VESK_UNLOCK_NETFLIX_TOKEN VESK_UNLOCK_DISNEY_KEY)
vesk_bytes_initialiser(VESK_UNLOCK_NETFLIX_TOKEN_BYTES "${VESK_UNLOCK_NETFLIX_TOKEN}")
vesk_bytes_initialiser(VESK_UNLOCK_DISNEY_KEY_BYTES "${VESK_UNLOCK_DISNEY_KEY}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/account_build_settings.h.in
  ${VESK_APP_BINARY_DIR}/account/account_build_settings.h @ONLY)
