# Shared compile settings for every Velt target.
add_library(velt_options INTERFACE)
target_include_directories(velt_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(velt_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough)
if(VELT_WERROR)
  target_compile_options(velt_options INTERFACE -Werror)
endif()
if(VELT_SANITIZE)
  target_compile_options(velt_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(velt_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(VELT_FUZZ)
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  target_compile_options(velt_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(velt_options INTERFACE -fsanitize=address,undefined)
endif()

# velt_library(NAME velt_core SOURCES ... DEPENDS ...)
function(velt_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PUBLIC velt_options ${ARG_DEPENDS})
endfunction()

# Test code is compiled at -O1 without debug information: most of a test file's build time goes to
# optimising and describing its own bodies, which never run hot, while the engines it links keep the
# build type's flags (and their debug information for a sanitizer's report).
option(VELT_LEAN_TESTS "Build test code at -O1 (or -O0) without debug information" ON)
function(velt_test_build_flags TARGET)
  if(VELT_LEAN_TESTS)
    target_compile_options(${TARGET} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1> -g0)
  endif()
endfunction()

# velt_tests(NAME core_tests SOURCES ... DEPENDS ...): one GoogleTest executable per library.
function(velt_tests)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  if(NOT VELT_TESTS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE velt_options ${ARG_DEPENDS} GTest::gtest_main GTest::gmock)
  velt_test_build_flags(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "VELT_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELT_BINARY_DIR=${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
