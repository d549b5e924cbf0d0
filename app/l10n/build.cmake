# Message catalogs: the generator turns the catalog data into the class AppLocalizations and one table per
# locale. zh_CN and en take our texts from data/texts.json; every other locale from data/texts.<locale>.json,
# which must exist once the locale is built.
# data/catalog.json is the delivered catalog plus keys of our own, each with no delivered text and ours in the
# texts files: subProfileTooLarge, why an oversized subscription is refused and the current profile kept.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The setting overrides the list in the source, for trying a catalog before its texts are complete; left empty,
# the build follows the source, so existing build folders pick up a locale added here.
set(VESK_L10N_DEFAULT_LOCALES zh_CN en ja ru)
set(VESK_L10N_LOCALES "" CACHE STRING "Catalogs to build instead of the default list (zh_CN and en, and any of ja, ru)")
set(VESK_L10N_BUILT ${VESK_L10N_LOCALES})
if(NOT VESK_L10N_BUILT)
  set(VESK_L10N_BUILT ${VESK_L10N_DEFAULT_LOCALES})
endif()
set(VESK_L10N_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VESK_L10N_OUT ${VESK_APP_BINARY_DIR})
set(VESK_L10N_TEXTS ${VESK_L10N_DIR}/data/texts.json)
set(VESK_L10N_OUTPUTS
  ${VESK_L10N_OUT}/common/app_localizations.h
  ${VESK_L10N_OUT}/common/app_localizations_members.cpp
  ${VESK_L10N_OUT}/l10n/messages/message_keys.cpp
  ${VESK_L10N_OUT}/l10n/messages/messages_all.cpp
)
foreach(locale IN LISTS VESK_L10N_BUILT)
  list(APPEND VESK_L10N_OUTPUTS ${VESK_L10N_OUT}/l10n/messages/messages_${locale}.cpp)
  if(NOT locale MATCHES "^(zh_CN|en)$")
    set(texts ${VESK_L10N_DIR}/data/texts.${locale}.json)
    if(NOT EXISTS ${texts})
      message(FATAL_ERROR "The locale ${locale} is built but its texts ${texts} are missing")
    endif()
    list(APPEND VESK_L10N_TEXTS ${texts})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${VESK_L10N_OUTPUTS}
  COMMAND Python3::Interpreter ${VESK_L10N_DIR}/generate_l10n.py
    --catalog ${VESK_L10N_DIR}/data/catalog.json
    --texts ${VESK_L10N_TEXTS}
    --header-template ${VESK_L10N_DIR}/app_localizations.h.in
    --out-dir ${VESK_L10N_OUT}
    --locales ${VESK_L10N_BUILT}
  DEPENDS
    ${VESK_L10N_DIR}/generate_l10n.py
    ${VESK_L10N_DIR}/data/catalog.json
    ${VESK_L10N_TEXTS}
    ${VESK_L10N_DIR}/app_localizations.h.in
  COMMENT "Generating the message catalogs (${VESK_L10N_BUILT})"
  VERBATIM
)
target_sources(vesk_common PRIVATE ${VESK_L10N_OUTPUTS})
# The QML type registration includes class headers by file name alone.
target_include_directories(vesk_common PRIVATE ${VESK_L10N_OUT}/common)
