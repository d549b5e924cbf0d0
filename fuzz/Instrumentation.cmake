# Compiler settings of the fuzz configuration, included before any target is made so that every library the fuzz
# targets link is instrumented the same way: coverage for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
# The system's libraries (Qt, yaml-cpp, OpenSSL) stay as Debian built them, with g++ and libstdc++.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer); configure with the \"fuzz\" preset")
endif()
if(VESK_SANITIZE)
  message(FATAL_ERROR "VESK_BUILD_FUZZ brings its own sanitizer flags; leave VESK_SANITIZE off")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12 offers <expected> only when the compiler announces C++20 concepts in full; clang implements what that
# header needs (constrained destructors) from version 16 on but still announces the older value.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L> $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>
                    -Wno-unknown-warning-option)
