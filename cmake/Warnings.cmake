# Warnings are errors everywhere in our own code; third-party headers come in as system headers.
function(vesk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()
