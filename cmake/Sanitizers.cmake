set(SKYVANE_SANITIZER "" CACHE STRING "none, asan (ASan+UBSan), tsan or fuzz (clang only)")
if(SKYVANE_SANITIZER STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SKYVANE_SANITIZER STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(SKYVANE_SANITIZER STREQUAL "fuzz")
  # Coverage for libFuzzer in every library; the fuzzer's main is linked into the harnesses
  # only (skv_add_fuzzer).
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SKYVANE_SANITIZER=fuzz needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT SKYVANE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "unknown SKYVANE_SANITIZER '${SKYVANE_SANITIZER}'")
endif()
