# Unity builds: a target's sources compile in batches, one compiler run per batch, which takes most
# of the cost out of a cold build (each file of this code base spends most of its time in the same headers).
#
# The batch files are written here rather than by CMake's own unity support because CMake 3.25 names each source
# by its absolute path inside the batch: two clones of the repository then never share a compiler-cache entry.
# These batches name their sources relative to the repository's root, which is on the include path, so a batch
# reads the same in every clone and the cache's base-folder rewriting does the rest.
#
# A batch's cost is mostly the templates its files share (the provider container's, the test framework's), compiled
# once per batch: a batch of 24 test files took 146 s where the same files in three batches of 8 took 283 s, with
# about the same memory (3.2 GB at most against 2.8 GB). The test programs therefore compile in batches of 24. The
# libraries keep batches of 8: their files share less (two batches of 8 from the account library took 105 s
# together against 115 s apart), and an edit to one of them recompiles a batch of 8 rather than 24.
# The stand-ins, the platform layer, the test kit and the screenshot harness have a few files each and compile in one
# batch of up to 24 (the stand-in core's nine files took 170 s apart and take 39 s together).
set(VESK_UNITY_BATCH_SIZE 8)

# Generated sources whose path matches GENERATED compile in batches of their own, GENERATED_BATCH_SIZE files each:
# the QML cache's files are a byte array each behind one heavy Qt header, which a batch parses once (about 2.5 s
# per file on its own, for 189 files).
#
# vesk_unity_build(<target> [BATCH_SIZE <n>] [GENERATED <regex> GENERATED_BATCH_SIZE <n>])
function(vesk_unity_build target)
  if(NOT VESK_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH_SIZE;GENERATED;GENERATED_BATCH_SIZE" "" ${ARGN})
  if(NOT ARG_BATCH_SIZE)
    set(ARG_BATCH_SIZE ${VESK_UNITY_BATCH_SIZE})
  endif()
  # Sources and their properties are complete only once every folder has been read (some are marked after the
  # target is made), so the batches are cut at the end of the configuration.
  # (A deferred call reads its arguments when it runs, hence the target's name is put into the call's text now.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _vesk_unity_write_batches [[${target}]] ${ARG_BATCH_SIZE} [[${ARG_GENERATED}]] [[${ARG_GENERATED_BATCH_SIZE}]])")
  # g++ 12 reports types declared in an included file's anonymous namespace (coroutine frames among them) as
  # having "internal linkage" inside types of the batch; that holds for any unity file and means nothing here.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

function(_vesk_unity_write_batches target batch_size generated_regex generated_batch_size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch)
  set(batches)
  set(index 0)
  set(generated)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    if(generated_regex AND path MATCHES "${generated_regex}")
      list(APPEND generated ${path})
      continue()
    endif()
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} NORMALIZE inside)
    if(NOT inside OR NOT EXISTS ${path})
      continue()
    endif()
    # A file with options of its own, or one whose moc output it includes itself, compiles on its own.
    set(own FALSE)
    foreach(property IN ITEMS GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS
                              COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(NOT own)
      file(STRINGS ${path} moc_includes REGEX "^#include \"[^\"]*\\.moc\"")
      if(moc_includes)
        set(own TRUE)
      endif()
    endif()
    if(own)
      continue()
    endif()
    list(APPEND batch ${path})
    list(LENGTH batch size)
    if(size EQUAL batch_size)
      _vesk_unity_write_batch(${target} ${binary_dir} ${index} "${batch}")
      math(EXPR index "${index} + 1")
      set(batch)
    endif()
  endforeach()
  if(batch)
    _vesk_unity_write_batch(${target} ${binary_dir} ${index} "${batch}")
    math(EXPR index "${index} + 1")
  endif()
  # Cut into batches of about the same size, so that none is left with a handful of files.
  list(LENGTH generated count)
  if(count GREATER 0)
    math(EXPR batch_count "(${count} + ${generated_batch_size} - 1) / ${generated_batch_size}")
    math(EXPR last "${batch_count} - 1")
    foreach(n RANGE ${last})
      set(batch)
      foreach(i RANGE ${n} ${count} ${batch_count})
        if(i LESS count)
          list(GET generated ${i} file)
          list(APPEND batch ${file})
        endif()
      endforeach()
      _vesk_unity_write_batch(${target} ${binary_dir} ${index} "${batch}")
      math(EXPR index "${index} + 1")
    endforeach()
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

function(_vesk_unity_write_batch target binary_dir index files)
  set(text "/* One compiler run for several of ${target}'s sources; written by cmake/UnityBuild.cmake. */\n")
  foreach(file IN LISTS files)
    # A file of a build folder outside the repository (generated) is named by its full path.
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${file} NORMALIZE inside)
    if(inside)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    else()
      set(relative ${file})
    endif()
    string(APPEND text "#include \"${relative}\"\n")
  endforeach()
  set(batch_file ${binary_dir}/unity/${target}_${index}.cpp)
  # Written only when it changes, so that a new configuration does not rebuild every batch.
  file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}" @ONLY)
  set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_file})
endfunction()
