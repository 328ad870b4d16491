include(GoogleTest)

# A layer is one folder. Its window-free sources (everything outside a `ui/`
# folder) form `<layer>_nowin`; the sources under `ui/` join them in `<layer>`.
# Sanitizer builds stop at the `_nowin` libraries.
function(sirmon_layer name)
  cmake_parse_arguments(L "WINDOW_FREE" "" "NOWIN_DEPS;UI_DEPS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(nowin "")
  set(ui "")
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(rel MATCHES "(^|/)ui/")
      list(APPEND ui ${f})
    else()
      list(APPEND nowin ${f})
    endif()
  endforeach()
  if(NOT nowin)
    set(nowin ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name}_nowin STATIC ${nowin})
  target_include_directories(${name}_nowin PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_nowin PUBLIC ${L_NOWIN_DEPS})
  if(NOT SIRMON_NOWIN_ONLY AND NOT L_WINDOW_FREE)
    if(NOT ui)
      set(ui ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${name} STATIC ${ui})
    target_link_libraries(${name} PUBLIC ${name}_nowin ${L_UI_DEPS})
  endif()
endfunction()

# Tests mirror the layers: tests/<layer>/*_test.cpp run without windows and link
# `<layer>_nowin`; tests/<layer>/ui/*_test.cpp link the whole layer.
function(sirmon_layer_tests name)
  cmake_parse_arguments(T "" "" "NOWIN_DEPS;UI_DEPS" ${ARGN})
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
    gtest_discover_tests(${name}_ui_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS ui TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
