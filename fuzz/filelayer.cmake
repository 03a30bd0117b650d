# Fuzz targets and corpus replays of the file layer: the document with its
# cross-reference and rebuild, the object parser, and the filter chain.
# Included from tests/CMakeLists.txt: the replays run under ctest (built with
# the normal compiler, or instrumented when FOLIO_FUZZ is on); the libFuzzer
# targets exist when FOLIO_FUZZ is on (clang).
set(_folio_fl_fuzz xref parser filters)
if(FOLIO_FUZZ)
  foreach(_t ${_folio_fl_fuzz})
    add_executable(filelayer_${_t}_fuzz ${PROJECT_SOURCE_DIR}/fuzz/filelayer_${_t}_fuzz.cpp
                   ${PROJECT_SOURCE_DIR}/fuzz/filelayer_${_t}_entry.cpp)
    target_include_directories(filelayer_${_t}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(filelayer_${_t}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(filelayer_${_t}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(filelayer_${_t}_fuzz PRIVATE folio_filelayer)
  endforeach()
endif()
  foreach(_t ${_folio_fl_fuzz})
    add_executable(folio_fuzz_replay_filelayer_${_t}
      ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp
      ${PROJECT_SOURCE_DIR}/fuzz/filelayer_${_t}_entry.cpp)
    target_include_directories(folio_fuzz_replay_filelayer_${_t} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(folio_fuzz_replay_filelayer_${_t} PRIVATE
      FOLIO_FUZZ_ENTRY=folio_fuzz_filelayer_${_t}
      FOLIO_FUZZ_ENTRY_HEADER="fuzz/filelayer_${_t}_entry.h")
    target_link_libraries(folio_fuzz_replay_filelayer_${_t} PRIVATE folio_filelayer)
    if(FOLIO_FUZZ)
      target_link_options(folio_fuzz_replay_filelayer_${_t} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    endif()
    # The document target also replays the test fixtures, kept once under
    # tests/fixtures rather than copied into its corpus.
    set(_fixture_dirs)
    if(_t STREQUAL "xref")
      set(_fixture_dirs ${PROJECT_SOURCE_DIR}/tests/fixtures/pdf ${PROJECT_SOURCE_DIR}/tests/fixtures/filelayer
                        ${PROJECT_SOURCE_DIR}/tests/fixtures/filelayer/crypt)
    endif()
    add_test(NAME fuzz_replay_filelayer_${_t}
      COMMAND folio_fuzz_replay_filelayer_${_t}
        ${PROJECT_SOURCE_DIR}/fuzz/corpus/filelayer_${_t}
        ${_fixture_dirs}
        ${PROJECT_SOURCE_DIR}/fuzz/crashes/filelayer_${_t})
    set_tests_properties(fuzz_replay_filelayer_${_t} PROPERTIES TIMEOUT 600)
  endforeach()
