# Compiler warnings and sanitizers shared by every target of the project.
add_library(ferncrest_flags INTERFACE)
target_compile_options(ferncrest_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wno-sign-conversion)
if(FERNCREST_WERROR)
  target_compile_options(ferncrest_flags INTERFACE -Werror)
endif()

if(FERNCREST_SANITIZE)
  set(_san "-fsanitize=${FERNCREST_SANITIZE}")
  add_compile_options(${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${_san})
endif()

if(FERNCREST_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FERNCREST_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
