# skv_add_subdirs(dir...): add each listed folder that has a CMakeLists.txt; a folder
# without one is searched one level down (e.g. platform/http, tests/capture).
function(skv_add_subdirs)
  foreach(dir IN LISTS ARGN)
    set(full "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    if(EXISTS "${full}/CMakeLists.txt")
      add_subdirectory(${dir})
    elseif(IS_DIRECTORY "${full}")
      file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${full}/*")
      list(SORT children)
      foreach(child IN LISTS children)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
          add_subdirectory(${child})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# skv_add_test(NAME <exe> LABELS <label...> SOURCES <src...> LIBS <lib...> [TIMEOUT s])
# One GoogleTest executable, registered test by test with CTest.
function(skv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main
                                          Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  # Labels go on after discovery: the discovery script splits every list it is given.
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${label_script}"
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

# skv_add_bench(NAME <exe> SOURCES <src...> LIBS <lib...>)
function(skv_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
