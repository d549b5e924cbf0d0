# Unity builds: a library's sources compile in batches of eight, one compiler run per batch, which takes most
# of the cost out of a cold build (each file of this code base spends most of its time in the same headers).
function(vesk_unity_build target)
  if(NOT VESK_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # g++ 12 reports types declared in an included file's anonymous namespace (coroutine frames among them) as
  # having "internal linkage" inside types of the batch; that holds for any unity file and means nothing here.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
