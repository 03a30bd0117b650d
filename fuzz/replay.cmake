# Replays the fuzz corpus and any committed crash inputs through the same
# entry as the fuzz target, built with the normal compiler (included from
# tests/CMakeLists.txt).
add_executable(folio_fuzz_replay
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/reader_copy_entry.cpp)
target_include_directories(folio_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(folio_fuzz_replay PRIVATE folio_reader)
if(FOLIO_FUZZ)
  # The libraries then carry coverage and sanitizer instrumentation.
  target_link_options(folio_fuzz_replay PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_reader_copy
  COMMAND folio_fuzz_replay
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/reader_copy
    ${PROJECT_SOURCE_DIR}/tests/fixtures/pdf
    ${PROJECT_SOURCE_DIR}/fuzz/crashes)
set_tests_properties(fuzz_replay_reader_copy PROPERTIES TIMEOUT 600)

# Decryption of the file layer: the same replay program around its entry.
add_executable(folio_fuzz_replay_filelayer_decrypt
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/filelayer_decrypt_entry.cpp)
target_include_directories(folio_fuzz_replay_filelayer_decrypt PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_filelayer_decrypt PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_filelayer_decrypt
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/filelayer_decrypt_entry.h")
target_link_libraries(folio_fuzz_replay_filelayer_decrypt PRIVATE folio_filelayer)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_filelayer_decrypt PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_filelayer_decrypt
  COMMAND folio_fuzz_replay_filelayer_decrypt
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/filelayer_decrypt
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/filelayer_decrypt)
set_tests_properties(fuzz_replay_filelayer_decrypt PROPERTIES TIMEOUT 600)

# The page-range parser and the console command line, replayed the same way.
foreach(_fuzz pagelist cmdline)
  add_executable(folio_fuzz_replay_${_fuzz}
    ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/${_fuzz}_entry.cpp)
  target_include_directories(folio_fuzz_replay_${_fuzz} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(folio_fuzz_replay_${_fuzz} PRIVATE
    FOLIO_FUZZ_ENTRY=folio_fuzz_${_fuzz}
    FOLIO_FUZZ_ENTRY_HEADER="fuzz/${_fuzz}_entry.h")
  if(FOLIO_FUZZ)
    target_link_options(folio_fuzz_replay_${_fuzz} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
  add_test(NAME fuzz_replay_${_fuzz}
    COMMAND folio_fuzz_replay_${_fuzz}
      ${PROJECT_SOURCE_DIR}/fuzz/corpus/${_fuzz}
      ${PROJECT_SOURCE_DIR}/fuzz/crashes/${_fuzz})
  set_tests_properties(fuzz_replay_${_fuzz} PROPERTIES TIMEOUT 600)
endforeach()
target_link_libraries(folio_fuzz_replay_pagelist PRIVATE folio_reader)
target_link_libraries(folio_fuzz_replay_cmdline PRIVATE folio_console)
target_compile_definitions(folio_fuzz_replay_cmdline PRIVATE FOLIO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")

# Image readers: one replay program per reader around its entry.
foreach(_img png gif tiff jpeg ccitt)
  add_executable(folio_fuzz_replay_image_${_img}
    ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/image_entry.cpp)
  target_include_directories(folio_fuzz_replay_image_${_img} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(folio_fuzz_replay_image_${_img} PRIVATE
    FOLIO_FUZZ_ENTRY=folio_fuzz_image_${_img}
    FOLIO_FUZZ_ENTRY_HEADER="fuzz/image_entry.h")
  target_link_libraries(folio_fuzz_replay_image_${_img} PRIVATE folio_content)
  if(FOLIO_FUZZ)
    target_link_options(folio_fuzz_replay_image_${_img} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
  add_test(NAME fuzz_replay_image_${_img}
    COMMAND folio_fuzz_replay_image_${_img}
      ${PROJECT_SOURCE_DIR}/fuzz/corpus/image_${_img}
      ${PROJECT_SOURCE_DIR}/fuzz/crashes/image_${_img})
  set_tests_properties(fuzz_replay_image_${_img} PROPERTIES TIMEOUT 600)
endforeach()
