# Checks that every test file keeps its names in a namespace named after the
# file (`namespace foo_test {` in foo_test.cpp): the test programs compile
# their files in batches, where a file sees the names of the files before it.
# Run as: cmake -DROOT=<project folder> -P CheckTestNamespaces.cmake
file(GLOB_RECURSE files ${ROOT}/engine/*_test.cpp ${ROOT}/platform/*_test.cpp ${ROOT}/app/*_test.cpp)
set(missing)
foreach(file IN LISTS files)
  get_filename_component(stem ${file} NAME_WE)
  file(STRINGS ${file} found REGEX "^namespace ${stem} {$")
  if(NOT found)
    file(RELATIVE_PATH shown ${ROOT} ${file})
    list(APPEND missing ${shown})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "test files without a namespace named after them:\n  ${shown}")
endif()
