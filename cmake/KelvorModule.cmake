# Helpers that give every module the same shape: one static library made of the
# module's sources, and one test program made of the files in its tests/ folder.

# The test builds compile a library's sources in batches too, several files to
# one compiler run: most of a source's time goes to the headers it shares with
# its neighbours in the same folder (the standard library, the engine's own, Qt
# on the program side), and the sanitizers instrument their inline code again
# for every file. A source then sees the file-local names (anonymous
# namespaces, static functions and variables, macros) of the sources before it
# in its batch, so each such name is unique within its library: a clash is a
# compile error, but an overload with other parameter types would be picked
# silently. A source that cannot share a batch is marked in its module's
# CMakeLists.txt with SKIP_UNITY_BUILD_INCLUSION. Release builds compile each
# file alone by default, so the benchmarks' code stays as it was.
# KELVOR_LIBRARY_BATCH sets the sources per batch; 1 compiles each alone.
if(KELVOR_SANITIZE OR KELVOR_TSAN)
  set(kelvor_library_batch_default 8)
else()
  set(kelvor_library_batch_default 1)
endif()
set(KELVOR_LIBRARY_BATCH ${kelvor_library_batch_default} CACHE STRING
    "Library sources compiled together in one batch (1: each alone)")

# kelvor_module(<name> DEPS <targets...>)
# Builds library kelvor_<name> from every .cpp of the module's folder and its
# layer sub-folders, apart from tests/, fuzz/ and programs/ (a module's own
# programs, which its CMakeLists.txt builds); headers are included as
# "<module>/<layer>/<file>.h" (or "<module>/<file>.h") relative to the engine
# folder. The test program <name>_tests is made from tests/**/*_test.cpp.
function(kelvor_module name)
  cmake_parse_arguments(KM "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(tests|fuzz|programs)/")
  add_library(kelvor_${name} STATIC ${sources})
  kelvor_batches(kelvor_${name} ${KELVOR_LIBRARY_BATCH})
  kelvor_precompile(kelvor_${name})
  target_include_directories(kelvor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(kelvor_${name} PUBLIC ${KM_DEPS})
  # All of a module's test files link into one program, <name>_tests: linking
  # dominates a sanitizer build, and CTest still lists every test by name.
  if(KELVOR_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      set(target ${name}_tests)
      add_executable(${target} ${tests})
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${target} PRIVATE kelvor_${name} GTest::gtest GTest::gtest_main)
      kelvor_test_program(${target})
      # Test helpers (second processes and the like) find each other in the build folder.
      target_compile_definitions(${target} PRIVATE KELVOR_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "${KELVOR_TEST_ENVIRONMENT}")
      kelvor_slow_tests_first()
    endif()
  endif()
  # Coverage-guided fuzzers (clang's libFuzzer, with -DKELVOR_FUZZ=ON): each
  # fuzz/*.cpp becomes a program run by hand on its seeds in fuzz/corpus/<name>
  # (read only: new inputs go to the first folder), e.g.
  # `indexfile_fuzz -max_total_time=60 new/ engine/foundation/fuzz/corpus/indexfile`.
  if(KELVOR_FUZZ AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(fuzz_source IN LISTS fuzz_sources)
      get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
      add_executable(${fuzz_name} ${fuzz_source})
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${fuzz_name} PRIVATE kelvor_${name})
      add_dependencies(fuzzers ${fuzz_name})
    endforeach()
  endif()
endfunction()

# kelvor_module_helpers(<name>)
# Each tests/helpers/*.cpp of the module becomes a program of its own, linked
# against the module's library: the second processes its tests start.
function(kelvor_module_helpers name)
  if(KELVOR_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/*.cpp)
    foreach(helper_source IN LISTS helpers)
      get_filename_component(helper_name ${helper_source} NAME_WE)
      add_executable(${helper_name} ${helper_source})
      target_link_libraries(${helper_name} PRIVATE kelvor_${name})
    endforeach()
  endif()
endfunction()
