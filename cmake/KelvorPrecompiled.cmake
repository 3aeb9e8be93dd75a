# Precompiled headers of the test builds. Most of a batch's parsing goes to
# the standard library, GoogleTest and Qt (about 80 % of its lines once
# preprocessed), the same in every batch of every target: each library and
# test program parses them once into a precompiled header, which its batches
# then load in place of parsing them again. Code generation is unchanged; a
# source still includes what it uses (the release builds, which compile each
# file alone without them, show a missing include).
# KELVOR_PRECOMPILE turns them on; the sanitizer builds have it by default.
if(KELVOR_SANITIZE OR KELVOR_TSAN)
  set(kelvor_precompile_default ON)
else()
  set(kelvor_precompile_default OFF)
endif()
option(KELVOR_PRECOMPILE "Precompiled headers (standard library, GoogleTest, Qt) for the libraries and test programs"
       ${kelvor_precompile_default})

# The standard headers that most of the engine's sources include.
set(KELVOR_PRECOMPILED_STD
    <algorithm> <array> <atomic> <cassert> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <exception>
    <functional> <limits> <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view>
    <utility> <vector>)
# What the test files add to them.
set(KELVOR_PRECOMPILED_TESTS <gtest/gtest.h> <filesystem> <fstream> <random> <thread>)
# Qt: the core classes everywhere on the program side, the widgets where linked.
set(KELVOR_PRECOMPILED_QT_CORE <QByteArray> <QObject> <QString> <QStringList>)
set(KELVOR_PRECOMPILED_QT_WIDGETS <QApplication> <QWidget>)

# kelvor_precompile(<target> [TESTS] [QT_CORE | QT_WIDGETS])
# Gives the target a precompiled header of the standard library's common
# headers; TESTS adds GoogleTest's, QT_CORE Qt's core classes, QT_WIDGETS the
# core classes and the widgets'.
function(kelvor_precompile target)
  if(NOT KELVOR_PRECOMPILE)
    return()
  endif()
  cmake_parse_arguments(KP "TESTS;QT_CORE;QT_WIDGETS" "" "" ${ARGN})
  set(headers ${KELVOR_PRECOMPILED_STD})
  if(KP_TESTS)
    list(APPEND headers ${KELVOR_PRECOMPILED_TESTS})
  endif()
  if(KP_QT_CORE OR KP_QT_WIDGETS)
    list(APPEND headers ${KELVOR_PRECOMPILED_QT_CORE})
  endif()
  if(KP_QT_WIDGETS)
    list(APPEND headers ${KELVOR_PRECOMPILED_QT_WIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
