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
    ${PROJECT_SOURCE_DIR}/fuzz/crashes)
set_tests_properties(fuzz_replay_reader_copy PROPERTIES TIMEOUT 600)
