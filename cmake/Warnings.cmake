# Every warning is on in our own code; third-party headers come in as system headers. Warnings only
# become errors where we control the compiler (the test preset and CI): another compiler version or build
# type may warn about code that is fine, and that must not stop someone else's build.
function(vesk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers $<$<BOOL:${VESK_WERROR}>:-Werror>)
endfunction()
