# ferncrest_layer(<target> <dir> [DEPS ...]): one library per layer, its sources globbed from
# <dir> (recursively), so adding a module needs no CMake edit. A layer with no sources yet is an
# interface library.
function(ferncrest_layer target)
  cmake_parse_arguments(L "" "" "DEPS;SOURCES_FROM;EXCLUDE" ${ARGN})
  set(_sources)
  foreach(dir IN LISTS L_SOURCES_FROM)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND _sources ${_found})
  endforeach()
  foreach(pattern IN LISTS L_EXCLUDE)
    list(FILTER _sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(_sources)
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ferncrest_flags)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# ferncrest_test_suite(<name> <dir> [EXCLUDE <regex>...] DEPS ...): one GoogleTest executable per
# test folder.
function(ferncrest_test_suite name dir)
  cmake_parse_arguments(T "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(pattern IN LISTS T_EXCLUDE)
    list(FILTER _tests EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main ferncrest_flags)
  ferncrest_test_optimization(${name})
  target_compile_definitions(${name} PRIVATE
    FERNCREST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FERNCREST_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()

# ferncrest_test_optimization(<target>): the test code's own optimization level, when the build
# sets FERNCREST_TEST_OPTIMIZE (say "-O0" in a sanitizer build): the code under test keeps the
# build type's level, while the test sources, which are most of the compile time, compile faster.
function(ferncrest_test_optimization target)
  if(FERNCREST_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${FERNCREST_TEST_OPTIMIZE})
  endif()
endfunction()
