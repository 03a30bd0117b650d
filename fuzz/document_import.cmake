# Page import of the document class: the libFuzzer target (FOLIO_FUZZ on,
# clang) and the corpus replay run under ctest.  Included from
# tests/CMakeLists.txt.
if(FOLIO_FUZZ)
  target_compile_options(folio_document PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_executable(document_import_fuzz ${PROJECT_SOURCE_DIR}/fuzz/document_import_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/document_import_entry.cpp)
  target_include_directories(document_import_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(document_import_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(document_import_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(document_import_fuzz PRIVATE folio_document)
endif()
add_executable(folio_fuzz_replay_document_import
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/document_import_entry.cpp)
target_include_directories(folio_fuzz_replay_document_import PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_replay_document_import PRIVATE
  FOLIO_FUZZ_ENTRY=folio_fuzz_document_import
  FOLIO_FUZZ_ENTRY_HEADER="fuzz/document_import_entry.h")
target_link_libraries(folio_fuzz_replay_document_import PRIVATE folio_document)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_replay_document_import PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
add_test(NAME fuzz_replay_document_import
  COMMAND folio_fuzz_replay_document_import
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/document_import
    ${PROJECT_SOURCE_DIR}/tests/fixtures/document
    ${PROJECT_SOURCE_DIR}/tests/fixtures/pdf
    ${PROJECT_SOURCE_DIR}/tests/fixtures/filelayer
    ${PROJECT_SOURCE_DIR}/fuzz/crashes/document_import)
set_tests_properties(fuzz_replay_document_import PROPERTIES TIMEOUT 600)

# The entry on sound sources: every page copied whole, streams included, in
# every order (checked with qpdf and pdftotext).
add_executable(folio_fuzz_document_import_check
  ${PROJECT_SOURCE_DIR}/fuzz/document_import_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/document_import_entry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/test_support.cpp)
target_include_directories(folio_fuzz_document_import_check PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(folio_fuzz_document_import_check PRIVATE
  FOLIO_FIXTURES="${FOLIO_FIXTURES}"
  FOLIO_BINARY_DIR="${PROJECT_BINARY_DIR}"
  FOLIO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(folio_fuzz_document_import_check PRIVATE folio_document GTest::gtest GTest::gtest_main)
if(FOLIO_FUZZ)
  target_link_options(folio_fuzz_document_import_check PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
gtest_discover_tests(folio_fuzz_document_import_check DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Sources whose pages the document class copied in one order and refused in
# another within one open (a rebuild in the middle of the copies dropped
# objects the table had read whole): the entry aborts on each.
add_test(NAME fuzz_replay_document_import_orders
  COMMAND folio_fuzz_replay_document_import ${PROJECT_SOURCE_DIR}/fuzz/corpus/document_import_orders)
set_tests_properties(fuzz_replay_document_import_orders PROPERTIES TIMEOUT 300)
