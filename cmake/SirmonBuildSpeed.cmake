# Build speed on small machines: a compiler cache that every build folder of every
# clone shares, the mold linker, and the Qt and test framework headers precompiled
# once per kind of target. Each is used only where it is installed
# (tools/install-deps.sh installs both programs); none changes what is built.
# Below them, two trims of work that buys nothing: moc only where a class needs it,
# and test code at a lower optimisation level than the code it tests.

# The cache keys on paths relative to the checkout's parent folder, so a second clone
# or a second build folder (the sanitizer builds, a worktree) finds the first one's
# objects. The cache takes a precompiled header only when told that its macros and time
# stamps may be trusted, so a plain `ccache` given on the command line gets the same
# settings; another launcher or linker chosen there is left alone.
find_program(SIRMON_CCACHE ccache)
mark_as_advanced(SIRMON_CCACHE)
set(sirmon_ccache "")
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND SIRMON_CCACHE)
  set(sirmon_ccache ${SIRMON_CCACHE})
elseif(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(sirmon_ccache ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
if(sirmon_ccache)
  cmake_path(GET PROJECT_SOURCE_DIR PARENT_PATH sirmon_checkout_parent)
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER env CCACHE_BASEDIR=${sirmon_checkout_parent} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros ${sirmon_ccache})
  endforeach()
endif()

find_program(SIRMON_MOLD mold)
mark_as_advanced(SIRMON_MOLD)
if(SIRMON_MOLD AND NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=" AND NOT CMAKE_SHARED_LINKER_FLAGS MATCHES "-fuse-ld=")
  add_link_options(-fuse-ld=mold)
endif()

option(SIRMON_PCH "Precompile the Qt and test framework headers" ON)

set(SIRMON_PCH_CORE
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <string> <thread> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList>
    <QObject> <QPointer> <QProcess> <QRegularExpression> <QString> <QStringList> <QTemporaryDir> <QTimer>
    <QtEndian>)
set(SIRMON_PCH_SQL <QSqlError> <QSqlQuery>)
set(SIRMON_PCH_WIDGETS
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout> <QImage> <QKeyEvent>
    <QLabel> <QLineEdit> <QListWidget> <QMenu> <QPainter> <QPlainTextEdit> <QPushButton> <QTabWidget>
    <QToolButton> <QVBoxLayout>)
set(SIRMON_PCH_GTEST <gtest/gtest.h>)

# Every target below `dir`, recursively.
function(sirmon_targets_below dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    sirmon_targets_below(${sub} below)
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

# The libraries a target links, with those of the project's own libraries it links.
function(sirmon_linked_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND NOT l MATCHES "NOTFOUND$" AND NOT l MATCHES "^\\$<")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# One precompiled header per kind of target (library or program; with Sql, widgets,
# the test framework), built by a small target of that kind and reused by all others
# of the kind: the compiler accepts a precompiled header only under the position
# independence (library or program) it was made with.
function(sirmon_precompile_headers)
  if(NOT SIRMON_PCH)
    return()
  endif()
  sirmon_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(kinds "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(disabled ${t} DISABLE_PRECOMPILE_HEADERS)
    if(disabled)
      continue()
    endif()
    sirmon_linked_closure(${t} linked)
    set(headers "")
    set(deps "")
    set(kind "")
    if("Qt6::Core" IN_LIST linked)
      list(APPEND headers ${SIRMON_PCH_CORE})
      list(APPEND deps Qt6::Core)
      string(APPEND kind "core")
      if("Qt6::Sql" IN_LIST linked)
        list(APPEND headers ${SIRMON_PCH_SQL})
        list(APPEND deps Qt6::Sql)
        string(APPEND kind "_sql")
      endif()
      if("Qt6::Widgets" IN_LIST linked)
        list(APPEND headers ${SIRMON_PCH_WIDGETS})
        list(APPEND deps Qt6::Widgets)
        string(APPEND kind "_widgets")
      endif()
    endif()
    if("GTest::gtest" IN_LIST linked OR "GTest::gtest_main" IN_LIST linked)
      list(APPEND headers ${SIRMON_PCH_GTEST})
      list(APPEND deps GTest::gtest)
      string(APPEND kind "_gtest")
    endif()
    if(NOT headers)
      continue()
    endif()
    # Test code has its own hosts: a header precompiled at another optimisation level
    # than the code that includes it is not merely slower, it crashes the compiler.
    get_target_property(test_code ${t} SIRMON_TEST_CODE)
    set(host_options "")
    if(test_code)
      string(APPEND kind "_tests")
      set(host_options ${SIRMON_TEST_CODE_OPTIONS})
    endif()
    if(type STREQUAL "EXECUTABLE")
      string(PREPEND kind "program_")
    else()
      string(PREPEND kind "library_")
    endif()
    set(host sirmon_pch_${kind})
    if(NOT TARGET ${host})
      if(type STREQUAL "EXECUTABLE")
        add_executable(${host} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pchmain.cpp)
      else()
        add_library(${host} STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
      endif()
      set_target_properties(${host} PROPERTIES AUTOMOC OFF)
      target_link_libraries(${host} PRIVATE ${deps})
      target_compile_options(${host} PRIVATE ${host_options})
      target_precompile_headers(${host} PRIVATE ${headers})
    endif()
    target_precompile_headers(${t} REUSE_FROM ${host})
  endforeach()
endfunction()

# Optimised builds compile the tests and their support code at -O1: they are half of
# all compile time and gain nothing from -O2, while the libraries they test keep the
# build type's level. The benchmarks keep it too: they time loops of their own.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
  set(SIRMON_TEST_CODE_OPTIONS -O1)
else()
  set(SIRMON_TEST_CODE_OPTIONS "")
endif()

# CI compiles test code without debugging information: a failing test names its file and
# line through the test framework's own macros, and nobody runs a debugger on CI's build.
# A developer's build keeps it.
option(SIRMON_TEST_DEBUG_INFO "Debugging information in test code" ON)
if(NOT SIRMON_TEST_DEBUG_INFO)
  list(APPEND SIRMON_TEST_CODE_OPTIONS -g0)
endif()

# On CI a test program's files are compiled a few to a unit: each file spends most of
# its time on the same framework and Qt templates, which a unit then instantiates once.
# Failures still name their own file and line (the unit includes the files). A
# developer's build compiles each alone, so that a change to one test file recompiles
# that file only (about 15 s instead of 35-50 s for its unit).
if(DEFINED ENV{CI})
  set(sirmon_unity_default 4)
  set(sirmon_library_unity_default 8)
else()
  set(sirmon_unity_default 1)
  set(sirmon_library_unity_default 1)
endif()
set(SIRMON_TEST_UNITY_BATCH ${sirmon_unity_default} CACHE STRING "Test files compiled together as one unit (1: each alone)")
# The libraries likewise on CI, eight files to a unit (on two cores their build takes
# half the time of one file to a unit, two thirds of four to a unit). A file-local
# helper or constant then shares its unit with seven other files: two of the same name
# fail to compile, so a clash shows on CI. A developer's change to one file stays a
# one-file rebuild.
set(SIRMON_LIBRARY_UNITY_BATCH ${sirmon_library_unity_default} CACHE STRING "Library files compiled together as one unit (1: each alone)")

# Moc runs only for targets with a class that needs it. On the others it adds a step
# and an empty generated file, which still costs a precompiled header load to compile.
# Moc itself reads a target's sources and the headers of the same names; so does this.
function(sirmon_moc_only_where_needed t)
  get_target_property(automoc ${t} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(srcs ${t} SOURCES)
  get_target_property(dir ${t} SOURCE_DIR)
  set(files "")
  foreach(s IN LISTS srcs)
    if(s MATCHES "^\\$<")
      return()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      return()
    endif()
    list(APPEND files ${path})
    cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
    if(NOT header STREQUAL path AND EXISTS ${header})
      list(APPEND files ${header})
    endif()
  endforeach()
  foreach(f IN LISTS files)
    file(STRINGS ${f} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(hits)
      return()
    endif()
  endforeach()
  set_target_properties(${t} PROPERTIES AUTOMOC OFF)
endfunction()

# Applies both trims to every target of the project; the top CMakeLists.txt calls it
# once all targets exist.
function(sirmon_trim_build)
  sirmon_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    sirmon_moc_only_where_needed(${t})
    get_target_property(dir ${t} SOURCE_DIR)
    if(SIRMON_TEST_CODE_OPTIONS AND NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/bench(/|$)")
      sirmon_linked_closure(${t} linked)
      if("GTest::gtest" IN_LIST linked OR "GTest::gtest_main" IN_LIST linked)
        target_compile_options(${t} PRIVATE ${SIRMON_TEST_CODE_OPTIONS})
        set_target_properties(${t} PROPERTIES SIRMON_TEST_CODE ON)
      endif()
    endif()
    if(type MATCHES "LIBRARY$" AND NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      get_target_property(unity ${t} UNITY_BUILD)
      if(SIRMON_LIBRARY_UNITY_BATCH GREATER 1 AND NOT unity STREQUAL "OFF")
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SIRMON_LIBRARY_UNITY_BATCH})
        target_compile_options(${t} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
    if(type STREQUAL "EXECUTABLE" AND dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      get_target_property(unity ${t} UNITY_BUILD)
      if(SIRMON_TEST_UNITY_BATCH GREATER 1 AND NOT unity STREQUAL "OFF")
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SIRMON_TEST_UNITY_BATCH})
        # A fixture in a file's anonymous namespace is meant to be file-local; the compiler
        # warns about it once the file is included into a unit.
        target_compile_options(${t} PRIVATE -Wno-subobject-linkage)
      endif()
      if(TARGET sanitizer_tests)
        add_dependencies(sanitizer_tests ${t})
      endif()
    endif()
  endforeach()
endfunction()
