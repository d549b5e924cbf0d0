# The core the client runs sits beside it in bin/: the stand-in built here, or the real mihomo binary that
# VESK_CORE_EXECUTABLE names. Client and helper must expect the digest of exactly that file, so the digest is taken
# from the placed copy by the same build step that places it. It has to be a build step rather than a configure
# step because the stand-in only exists once it is linked; a real binary goes the same way so that there is one
# path, and replacing that file re-places it.
set(VESK_CORE_EXECUTABLE "" CACHE FILEPATH "A real mihomo core to place beside the client instead of the stand-in")

if(VESK_CORE_EXECUTABLE)
  if(NOT EXISTS "${VESK_CORE_EXECUTABLE}")
    message(FATAL_ERROR "VESK_CORE_EXECUTABLE names no file: ${VESK_CORE_EXECUTABLE}")
  endif()
  set(_vesk_core_source "${VESK_CORE_EXECUTABLE}")
  set(_vesk_core_depends "${VESK_CORE_EXECUTABLE}")
else()
  set(_vesk_core_source "$<TARGET_FILE:vesk_stand_in_core>")
  set(_vesk_core_depends vesk_stand_in_core)
endif()

if(WIN32)
  set(VESK_PLACED_CORE ${PROJECT_BINARY_DIR}/bin/VeskCore.exe)
else()
  set(VESK_PLACED_CORE ${PROJECT_BINARY_DIR}/bin/VeskCore)
endif()
set(VESK_CORE_DIGEST_DIR ${PROJECT_BINARY_DIR}/generated/core_digest)

# Outputs are rewritten only when they change (the script compares), so a relinked but identical core
# rebuilds nothing that depends on the digest.
add_custom_command(
  OUTPUT ${VESK_CORE_DIGEST_DIR}/placed.stamp
  BYPRODUCTS ${VESK_PLACED_CORE} ${VESK_CORE_DIGEST_DIR}/core_digest.h ${VESK_CORE_DIGEST_DIR}/core_digest.cpp
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_vesk_core_source} -DPLACED=${VESK_PLACED_CORE} -DOUT_DIR=${VESK_CORE_DIGEST_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/PlaceCore.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${VESK_CORE_DIGEST_DIR}/placed.stamp
  DEPENDS ${_vesk_core_depends} ${CMAKE_CURRENT_LIST_DIR}/PlaceCore.cmake
  COMMENT "Placing the core beside the client and taking its SHA-256 digest"
  VERBATIM)
add_custom_target(vesk_core_placement ALL DEPENDS ${VESK_CORE_DIGEST_DIR}/placed.stamp)

# The client reads the digest through common/core_digest.h; only this small library waits for the core.
add_library(vesk_core_digest STATIC ${VESK_CORE_DIGEST_DIR}/core_digest.cpp)
add_dependencies(vesk_core_digest vesk_core_placement)
set_target_properties(vesk_core_digest PROPERTIES AUTOMOC OFF)
set_source_files_properties(${VESK_CORE_DIGEST_DIR}/core_digest.cpp PROPERTIES GENERATED TRUE)
