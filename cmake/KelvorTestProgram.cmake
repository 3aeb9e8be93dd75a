# How every test program is compiled. Test files are most of a test build's
# compile time, and most of each file's time goes to what the files share:
# parsing GoogleTest (and Qt on the program side) and compiling and
# instrumenting the same inline code of those headers again for every file.
# So a test program's files are compiled in batches, several files to one
# compiler run (a unity build). A file then sees the names of the files
# before it in its batch, so each test file keeps its own names, using
# directives included, in a namespace named after the file (`foo_test` for
# foo_test.cpp, with an anonymous namespace inside): no helper of one file
# can clash with, or be chosen in place of, another file's.
# KELVOR_TEST_BATCH sets the files per batch; 1 compiles each file alone.
set(KELVOR_TEST_BATCH 8 CACHE STRING "Test files compiled together in one batch (1: each alone)")

# kelvor_batches(<target> <files per batch>)
# Compiles the target's files in batches of the given size (1: each alone).
function(kelvor_batches target size)
  if(size GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
    # A class of a named namespace with a member of a file-local type (a test's
    # fixture in the file's anonymous namespace is its base class): in a batch
    # the file is an included one, and GCC would warn as if it were a header.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# kelvor_test_program(<target> [QT_CORE | QT_WIDGETS])
# The Qt options add Qt's headers to the program's precompiled header.
function(kelvor_test_program target)
  kelvor_batches(${target} ${KELVOR_TEST_BATCH})
  kelvor_precompile(${target} TESTS ${ARGN})
endfunction()

# kelvor_slow_tests_first()
# Called after the folder's gtest_discover_tests: CTest then gives the longest
# tests their costs (cmake/SlowTests.cmake), so they start first.
function(kelvor_slow_tests_first)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/cmake/SlowTests.cmake)
endfunction()
