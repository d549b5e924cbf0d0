# Message catalogs: the generator turns the catalog data into the class AppLocalizations and one table per
# locale. Adding a locale (ja, ru) means adding its texts to the data and its name here.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VESK_L10N_LOCALES zh_CN en)
set(VESK_L10N_DIR ${CMAKE_CURRENT_SOURCE_DIR}/l10n)
set(VESK_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR})
set(VESK_L10N_OUTPUTS
  ${VESK_L10N_OUT}/common/app_localizations.h
  ${VESK_L10N_OUT}/common/app_localizations_members.cpp
  ${VESK_L10N_OUT}/l10n/messages/message_keys.cpp
  ${VESK_L10N_OUT}/l10n/messages/messages_all.cpp
)
foreach(locale IN LISTS VESK_L10N_LOCALES)
  list(APPEND VESK_L10N_OUTPUTS ${VESK_L10N_OUT}/l10n/messages/messages_${locale}.cpp)
endforeach()

add_custom_command(
  OUTPUT ${VESK_L10N_OUTPUTS}
  COMMAND Python3::Interpreter ${VESK_L10N_DIR}/generate_l10n.py
    --catalog ${VESK_L10N_DIR}/data/catalog.json
    --texts ${VESK_L10N_DIR}/data/texts.json
    --header-template ${VESK_L10N_DIR}/app_localizations.h.in
    --out-dir ${VESK_L10N_OUT}
    --locales ${VESK_L10N_LOCALES}
  DEPENDS
    ${VESK_L10N_DIR}/generate_l10n.py
    ${VESK_L10N_DIR}/data/catalog.json
    ${VESK_L10N_DIR}/data/texts.json
    ${VESK_L10N_DIR}/app_localizations.h.in
  COMMENT "Generating the message catalogs (${VESK_L10N_LOCALES})"
  VERBATIM
)
target_sources(vesk_app PRIVATE ${VESK_L10N_OUTPUTS})
# The QML type registration includes class headers by file name alone.
target_include_directories(vesk_app PRIVATE ${VESK_L10N_OUT}/common)
