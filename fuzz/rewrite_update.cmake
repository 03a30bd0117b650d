# Files opened for rewriting: drawn on and closed with an incremental update.
# The libFuzzer target (FOLIO_FUZZ on, clang) and the corpus replay run under
# ctest, which also replays the reader fixtures.  Included from
# tests/CMakeLists.txt.
if(FOLIO_FUZZ)
  add_executable(rewrite_update_fuzz ${PROJECT_SOURCE_DIR}/fuzz/rewrite_update_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/rewrite_update_entry.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/rewrite_update_check.cpp)
  target_include_directories(rewrite_update_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(rewrite_update_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(rewrite_update_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(rewrite_update_fuzz PRIVATE folio_stamp folio_filelayer)
endif()
add_executable(folio_fuzz_replay_rewrite_update
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/rewrite_update_entry.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/rewrite_update_check.cpp)
target_include_directories(folio_fuzz_replay_rewrite_update PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_rewrite_update PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_rewrite_update
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/rewrite_update_entry.h"
  FOLIO_FUZZ_REPLAY=1)
target_link_libraries(folio_fuzz_replay_rewrite_update PRIVATE folio_stamp folio_filelayer)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_rewrite_update PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_rewrite_update
  COMMAND folio_fuzz_replay_rewrite_update
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/rewrite_update
    ${PROJECT_SOURCE_DIR}/tests/fixtures/pdf
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/rewrite_update)
set_tests_properties(fuzz_replay_rewrite_update PROPERTIES TIMEOUT 600)
