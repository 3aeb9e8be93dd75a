# Modules of the program side (platform/ and app/), built on Qt 6. Shaped like
# the engine's modules: one static library of the module's sources, one test
# program made of its tests/*_test.cpp, with two differences: headers are included from
# the project folder ("platform/base/inifile.h", "app/common/helpers.h"), and
# the tests run inside a QApplication on Qt's headless screen.

# kelvor_qt_module(<name> [SUBDIRS <folders...>] DEPS <targets...>)
# Builds library kelvor_<name> from the .cpp files of the current folder, or of
# the listed sub-folders, leaving out every tests/ folder; the tests/*_test.cpp
# found there make the test program <name>_tests, and each
# tests/helpers/*.cpp a program of that name that tests start as a second process.
function(kelvor_qt_module name)
  cmake_parse_arguments(KQ "" "" "SUBDIRS;DEPS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  if(KQ_SUBDIRS)
    list(TRANSFORM KQ_SUBDIRS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE folders)
  endif()
  set(sources)
  set(tests)
  set(helpers)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
    foreach(file IN LISTS found)
      if(file MATCHES "/tests/helpers/[^/]+\\.cpp$")
        list(APPEND helpers ${file})
      elseif(file MATCHES "/tests/")
        if(file MATCHES "_test\\.cpp$")
          list(APPEND tests ${file})
        endif()
      else()
        list(APPEND sources ${file})
      endif()
    endforeach()
  endforeach()
  add_library(kelvor_${name} STATIC ${sources})
  kelvor_batches(kelvor_${name} ${KELVOR_LIBRARY_BATCH})
  # A module on the widgets (directly or through the platform's widget
  # modules) precompiles their headers too; the others Qt's core classes.
  if(KQ_DEPS MATCHES "Qt6::Widgets|kelvor_platform_(base|dbcontrols|planner)")
    kelvor_precompile(kelvor_${name} QT_WIDGETS)
  else()
    kelvor_precompile(kelvor_${name} QT_CORE)
  endif()
  set_target_properties(kelvor_${name} PROPERTIES AUTOMOC ON)
  target_include_directories(kelvor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kelvor_${name} PUBLIC ${KQ_DEPS})
  if(KELVOR_TESTS)
    set(helper_targets)
    foreach(helper_source IN LISTS helpers)
      get_filename_component(helper_name ${helper_source} NAME_WE)
      add_executable(${helper_name} ${helper_source})
      target_link_libraries(${helper_name} PRIVATE kelvor_${name})
      list(APPEND helper_targets ${helper_name})
    endforeach()
    # All of the module's test files link into one program, <name>_tests.
    if(tests)
      set(target ${name}_tests)
      set(test_dirs)
      foreach(test_source IN LISTS tests)
        get_filename_component(test_dir ${test_source} DIRECTORY)
        list(APPEND test_dirs ${test_dir})
      endforeach()
      list(REMOVE_DUPLICATES test_dirs)
      add_executable(${target} ${tests})
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      target_include_directories(${target} PRIVATE ${test_dirs})
      target_link_libraries(${target} PRIVATE kelvor_${name} kelvor_qt_test_main)
      kelvor_test_program(${target} QT_WIDGETS)
      if(helper_targets)
        add_dependencies(${target} ${helper_targets})
      endif()
      target_compile_definitions(${target} PRIVATE KELVOR_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      # Qt's headless screen is part of the test, not of the machine running it.
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${KELVOR_TEST_ENVIRONMENT}")
      kelvor_slow_tests_first()
    endif()
  endif()
endfunction()
