# skv_add_subdirs(dir...): add each listed folder that has a CMakeLists.txt; a folder
# without one is searched one level down (e.g. platform/http, tests/capture). With
# SKV_SUBDIRS_EXCLUDE_FROM_ALL set, their targets are built only when something needs them.
function(skv_add_subdirs)
  set(exclude "")
  if(SKV_SUBDIRS_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  foreach(dir IN LISTS ARGN)
    set(full "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    if(EXISTS "${full}/CMakeLists.txt")
      add_subdirectory(${dir} ${exclude})
    elseif(IS_DIRECTORY "${full}")
      file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${full}/*")
      list(SORT children)
      foreach(child IN LISTS children)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
          add_subdirectory(${child} ${exclude})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# skv_add_test(NAME <exe> LABELS <label...> SOURCES <src...> LIBS <lib...> [TIMEOUT s])
# One GoogleTest executable, registered test by test with CTest.
function(skv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RESOURCE_LOCK" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # A test program's files are compiled together, up to eight at a time, so the test headers
  # are read once per batch; file-local helpers of one program need distinct names. Its own
  # code needs no optimisation (the code under test keeps the preset's), and a fixture in an
  # unnamed namespace is no fault when the file is included by the batch.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${T_NAME} PRIVATE -O0 $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} skv_test_support GTest::gmock GTest::gtest
                                          GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # RESOURCE_LOCK: tests holding the same named resource never run at the same time.
  set(extra_properties)
  if(T_RESOURCE_LOCK)
    set(extra_properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${extra_properties}
    DISCOVERY_TIMEOUT 60)
  # Labels go on after discovery: the discovery script splits every list it is given.
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${label_script}"
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

# skv_private_runtime_folders(): every test program of the folder started without
# XDG_RUNTIME_DIR gets a runtime folder of its own, removed when it ends (Qt would otherwise
# make $TMPDIR/runtime-<user> and leave it); the row NoRuntimeFolderLeftBy<folder> checks it.
# Called at the end of a folder of Qt test programs.
function(skv_private_runtime_folders)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(programs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_tests")
      target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/PrivateRuntimeFolder.cpp")
      list(APPEND programs "$<TARGET_FILE:${target}>")
    endif()
  endforeach()
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  add_test(NAME NoRuntimeFolderLeftBy_${folder}
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/support/no-runtime-folder-left.sh" ${programs})
  set_tests_properties(NoRuntimeFolderLeftBy_${folder} PROPERTIES LABELS "support;ui" TIMEOUT 600)
endfunction()

# skv_add_bench(NAME <exe> SOURCES <src...> LIBS <lib...>)
function(skv_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# skv_add_fuzzer(NAME <exe> SOURCES <src...> LIBS <lib...>)
# One libFuzzer harness (preset fuzz); its seed corpus is fuzz/corpus/<exe>.
function(skv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  # The rest of the tree keeps its warnings to the default (gcc) build; the harnesses have none.
  target_compile_options(${F_NAME} PRIVATE -Werror)
  set_property(GLOBAL APPEND PROPERTY SKV_FUZZERS ${F_NAME})
endfunction()
