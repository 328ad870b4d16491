include(GoogleTest)

# A layer's headers are reached as "<layer>/..." through a folder of the build that
# holds only that layer (a link to its sources), so a target sees the headers of the
# layers it links and no others: an include of a layer it does not link fails to build.
function(sirmon_layer_headers target name visibility)
  set(dir ${CMAKE_BINARY_DIR}/layers/${name})
  if(NOT EXISTS ${dir}/${name})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${name} ${dir}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} ${visibility} ${dir})
endfunction()

# A layer is one folder in three parts, kept apart so that each is tested on its own:
# - window-free logic (everything outside `qt/` and `ui/`) forms `<layer>_nowin`;
# - the adapters to Qt's devices (serial port, Bluetooth, sound), which open no
#   window, form `<layer>_qt` under `qt/`;
# - the windows under `ui/` join them in `<layer>`.
# NOWIN_DEPS, QT_DEPS and UI_DEPS name what each part links, the other layers by
# their libraries; a dependency is PUBLIC unless the list says PRIVATE before it.
# Sanitizer builds stop at the `_nowin` libraries.
function(sirmon_layer name)
  cmake_parse_arguments(L "WINDOW_FREE" "" "NOWIN_DEPS;QT_DEPS;UI_DEPS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(nowin "")
  set(qt "")
  set(ui "")
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(rel MATCHES "(^|/)ui/")
      list(APPEND ui ${f})
    elseif(rel MATCHES "^qt/")
      list(APPEND qt ${f})
    else()
      list(APPEND nowin ${f})
    endif()
  endforeach()
  foreach(part NOWIN QT UI)
    if(L_${part}_DEPS)
      list(GET L_${part}_DEPS 0 first)
      if(NOT first MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
        list(PREPEND L_${part}_DEPS PUBLIC)
      endif()
    endif()
  endforeach()
  if(NOT nowin)
    set(nowin ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name}_nowin STATIC ${nowin})
  sirmon_layer_headers(${name}_nowin ${name} PUBLIC)
  target_link_libraries(${name}_nowin ${L_NOWIN_DEPS})
  if(NOT SIRMON_NOWIN_ONLY AND NOT L_WINDOW_FREE)
    set(below ${name}_nowin)
    if(qt)
      add_library(${name}_qt STATIC ${qt})
      target_link_libraries(${name}_qt PUBLIC ${name}_nowin ${L_QT_DEPS})
      set(below ${name}_qt)
    endif()
    if(NOT ui)
      set(ui ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${name} STATIC ${ui})
    target_link_libraries(${name} PUBLIC ${below} ${L_UI_DEPS})
  endif()
endfunction()

# Tests mirror the layers: tests/<layer>/*_test.cpp run without windows and link
# `<layer>_nowin`; tests/<layer>/ui/*_test.cpp link the whole layer. UI_CHILD_TESTS
# names window tests that only another test runs, in a process of its own: on
# their own they would always skip, so they are not listed.
function(sirmon_layer_tests name)
  cmake_parse_arguments(T "" "" "NOWIN_DEPS;UI_DEPS;UI_CHILD_TESTS" ${ARGN})
  file(GLOB nowin CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB ui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*_test.cpp)
  if(nowin)
    add_executable(${name}_tests ${nowin})
    target_link_libraries(${name}_tests PRIVATE ${name}_nowin testsupport_nowin ${T_NOWIN_DEPS})
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS nowin TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ui AND NOT SIRMON_NOWIN_ONLY)
    add_executable(${name}_ui_tests ${ui})
    target_link_libraries(${name}_ui_tests PRIVATE ${name} testsupport_ui ${T_UI_DEPS})
    set(filter "*")
    if(T_UI_CHILD_TESTS)
      list(JOIN T_UI_CHILD_TESTS ":" children)
      set(filter "-${children}")
    endif()
    gtest_discover_tests(${name}_ui_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "${filter}"
                         PROPERTIES LABELS ui TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
