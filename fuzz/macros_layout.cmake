# Stamp macros, the box layout, line breaking, text items and text stamps.
# The libFuzzer target (FOLIO_FUZZ on, clang) and the corpus replay run under
# ctest.  Included from tests/CMakeLists.txt.
if(FOLIO_FUZZ)
  add_executable(macros_layout_fuzz ${PROJECT_SOURCE_DIR}/fuzz/macros_layout_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/macros_layout_entry.cpp)
  target_include_directories(macros_layout_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(macros_layout_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(macros_layout_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(macros_layout_fuzz PRIVATE folio_stamp)
endif()
add_executable(folio_fuzz_replay_macros_layout
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/macros_layout_entry.cpp)
target_include_directories(folio_fuzz_replay_macros_layout PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_macros_layout PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_macros_layout
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/macros_layout_entry.h")
target_link_libraries(folio_fuzz_replay_macros_layout PRIVATE folio_stamp)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_macros_layout PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_macros_layout
  COMMAND folio_fuzz_replay_macros_layout
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/macros_layout
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/macros_layout)
set_tests_properties(fuzz_replay_macros_layout PROPERTIES TIMEOUT 600)
