# The helper's test hooks move its listening port and core folder and speed up its clock, and the token override
# replaces the expected core digest: a shipped helper must have none of them. Included by helper/CMakeLists.txt, and
# runnable on its own (cmake -DVESK_HELPER_TEST_HOOKS=... -DVESK_ALLOW_TOKEN_OVERRIDE=... -DVESK_BUILD_TESTS=...
# -DCMAKE_BUILD_TYPE=... -P test_hooks_guard.cmake) so that a test can show what it refuses.
function(vesk_helper_check_test_hooks hooks tokenOverride buildTests buildType)
  string(TOUPPER "${buildType}" type)
  if((hooks OR tokenOverride) AND (NOT buildTests OR type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$"))
    message(FATAL_ERROR "VESK_HELPER_TEST_HOOKS and VESK_ALLOW_TOKEN_OVERRIDE are for test builds only, not for a "
                        "'${buildType}' build (tests: ${buildTests})")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  vesk_helper_check_test_hooks("${VESK_HELPER_TEST_HOOKS}" "${VESK_ALLOW_TOKEN_OVERRIDE}" "${VESK_BUILD_TESTS}"
                               "${CMAKE_BUILD_TYPE}")
endif()
