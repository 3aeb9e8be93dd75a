# Checks that every include goes downwards: between modules, and between the
# layer folders of a module. Run as a test (see the top-level CMakeLists.txt):
#   cmake -DROOT=<source folder> -P cmake/CheckIncludes.cmake
# Prints each include that runs upwards (or sideways into a module the file may
# not use) and fails when there is one.
#
cmake_minimum_required(VERSION 3.25)

# Modules, lowest first. A module's code may include itself and the modules
# before it in this list, except that the engine modules never include the
# form-library stand-ins (`platform`) or Qt. The stand-ins sit on the
# foundation (they share its one code-page table). Folders are relative to ROOT.
set(module_order foundation platform expressions cursor sql components clientserver app)
set(folder_platform platform)
set(folder_foundation engine/foundation)
set(folder_expressions engine/expressions)
set(folder_cursor engine/cursor)
set(folder_sql engine/sql)
set(folder_components engine/components)
set(folder_clientserver engine/clientserver)
set(folder_app app)
set(qt_free_modules foundation expressions cursor sql)

# Layer folders of a module, lowest first: a file in one layer includes only
# its own layer and those before it. Tests, fuzz targets and benchmarks stand
# above every layer of their module.
set(layers_foundation base os text engine files tables database)
set(layers_cursor base keys storage btree facade)
set(layers_sql model parser prepare execute statement)

# Known upward includes still to be removed, as "<file>|<included header>".
set(known_upward
  "engine/foundation/engine/dataengine.cpp|foundation/database/datasession.h")

if(NOT ROOT)
  message(FATAL_ERROR "CheckIncludes: pass -DROOT=<source folder>")
endif()

# "<module>/<layer>/..." -> module and layer index; -1 when not layered.
function(layer_index module path out)
  set(index -1)
  if(DEFINED layers_${module})
    string(REGEX MATCH "^([^/]+)/" _ "${path}")
    if(CMAKE_MATCH_1)
      list(FIND layers_${module} "${CMAKE_MATCH_1}" index)
    endif()
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

set(violations 0)
set(checked 0)
foreach(module IN LISTS module_order)
  set(folder "${ROOT}/${folder_${module}}")
  if(NOT IS_DIRECTORY "${folder}")
    continue()
  endif()
  list(FIND module_order ${module} module_rank)
  file(GLOB_RECURSE files "${folder}/*.h" "${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH inside "${folder}" "${file}")
    # Library code sits in the module folder or a layer folder; everything under
    # tests/ or fuzz/ is a client of the whole module.
    set(library_code TRUE)
    if(inside MATCHES "^(tests|fuzz)/")
      set(library_code FALSE)
    endif()
    layer_index(${module} "${inside}" own_layer)
    math(EXPR checked "${checked} + 1")
    if(library_code AND DEFINED layers_${module} AND own_layer EQUAL -1)
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      message("${shown}: outside the layer folders of ${module}")
      math(EXPR violations "${violations} + 1")
    endif()
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]" _ "${line}")
      set(bracket "${CMAKE_MATCH_1}")
      set(target "${CMAKE_MATCH_2}")
      set(problem "")
      if(bracket STREQUAL "<")
        list(FIND qt_free_modules ${module} qt_free)
        if(qt_free GREATER -1 AND target MATCHES "^Q[A-Za-z]")
          set(problem "Qt in the engine")
        endif()
      else()
        string(REGEX MATCH "^([^/]+)/(.*)$" _ "${target}")
        set(target_module "${CMAKE_MATCH_1}")
        set(target_inside "${CMAKE_MATCH_2}")
        list(FIND module_order "${target_module}" target_rank)
        if(target_rank EQUAL -1)
          # A file beside the includer (test fixtures); library code names the
          # module so that this check sees every include.
          if(library_code)
            set(problem "library include without its module path")
          endif()
        elseif(target_rank GREATER module_rank)
          set(problem "module ${module} includes the higher module ${target_module}")
        elseif(target_module STREQUAL "platform" AND NOT module STREQUAL "platform")
          list(FIND qt_free_modules ${module} qt_free)
          if(qt_free GREATER -1)
            set(problem "the engine includes the form-library stand-ins")
          endif()
        elseif(target_module STREQUAL module AND library_code AND own_layer GREATER -1)
          layer_index(${module} "${target_inside}" target_layer)
          if(target_layer EQUAL -1)
            set(problem "include outside the layer folders")
          elseif(target_layer GREATER own_layer)
            list(GET layers_${module} ${own_layer} from)
            list(GET layers_${module} ${target_layer} to)
            set(problem "layer ${from} includes the higher layer ${to}")
          endif()
        endif()
      endif()
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      if(problem AND "${shown}|${target}" IN_LIST known_upward)
        set(problem "")
      endif()
      if(problem)
        message("${shown}: includes ${target}: ${problem}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckIncludes: no source files under ${ROOT}")
endif()
if(violations GREATER 0)
  message(FATAL_ERROR "CheckIncludes: ${violations} include(s) run upwards")
endif()
message(STATUS "CheckIncludes: ${checked} files, every include goes downwards")
