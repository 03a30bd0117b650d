# The font-metrics fuzz target (AFM and PFM readers with the Type 1 writer)
# and its corpus replay.  Included from tests/CMakeLists.txt: the replay runs
# under ctest; the libFuzzer target exists when FOLIO_FUZZ is on (clang).
if(FOLIO_FUZZ)
  target_compile_options(folio_fonts PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_executable(fonts_metrics_fuzz ${PROJECT_SOURCE_DIR}/fuzz/fonts_metrics_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/fonts_metrics_entry.cpp)
  target_include_directories(fonts_metrics_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fonts_metrics_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fonts_metrics_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fonts_metrics_fuzz PRIVATE folio_fonts)
endif()
add_executable(folio_fuzz_replay_fonts_metrics
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/fonts_metrics_entry.cpp)
target_include_directories(folio_fuzz_replay_fonts_metrics PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_fonts_metrics PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_fonts_metrics
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/fonts_metrics_entry.h")
target_link_libraries(folio_fuzz_replay_fonts_metrics PRIVATE folio_fonts)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_fonts_metrics PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_fonts_metrics
  COMMAND folio_fuzz_replay_fonts_metrics
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/fonts_metrics
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/fonts_metrics)
set_tests_properties(fuzz_replay_fonts_metrics PROPERTIES TIMEOUT 600)

# The TrueType fuzz target (table readers, collection faces, the subset
# builder and the TrueType writers) and its corpus replay.
if(FOLIO_FUZZ)
  add_executable(fonts_truetype_fuzz ${PROJECT_SOURCE_DIR}/fuzz/fonts_truetype_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/fonts_truetype_entry.cpp)
  target_include_directories(fonts_truetype_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fonts_truetype_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fonts_truetype_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fonts_truetype_fuzz PRIVATE folio_fonts)
endif()
add_executable(folio_fuzz_replay_fonts_truetype
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/fonts_truetype_entry.cpp)
target_include_directories(folio_fuzz_replay_fonts_truetype PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_fonts_truetype PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_fonts_truetype
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/fonts_truetype_entry.h")
target_link_libraries(folio_fuzz_replay_fonts_truetype PRIVATE folio_fonts)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_fonts_truetype PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_fonts_truetype
  COMMAND folio_fuzz_replay_fonts_truetype
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/fonts_truetype
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/fonts_truetype)
set_tests_properties(fuzz_replay_fonts_truetype PROPERTIES TIMEOUT 600)
