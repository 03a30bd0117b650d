# The stream-end search read in windows against the whole search: the
# libFuzzer target (FOLIO_FUZZ on, clang) and the corpus replay under ctest.
# Included from tests/CMakeLists.txt.
if(FOLIO_FUZZ)
  add_executable(lex_stream_stop_fuzz ${PROJECT_SOURCE_DIR}/fuzz/lex_stream_stop_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/lex_stream_stop_entry.cpp)
  target_include_directories(lex_stream_stop_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(lex_stream_stop_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(lex_stream_stop_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(lex_stream_stop_fuzz PRIVATE folio_core)
endif()
add_executable(folio_fuzz_replay_lex_stream_stop
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/lex_stream_stop_entry.cpp)
target_include_directories(folio_fuzz_replay_lex_stream_stop PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_lex_stream_stop PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_lex_stream_stop
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/lex_stream_stop_entry.h")
target_link_libraries(folio_fuzz_replay_lex_stream_stop PRIVATE folio_core)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_lex_stream_stop PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_lex_stream_stop
  COMMAND folio_fuzz_replay_lex_stream_stop
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/lex_stream_stop
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/lex_stream_stop)
set_tests_properties(fuzz_replay_lex_stream_stop PROPERTIES TIMEOUT 600)
