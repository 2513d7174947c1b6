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

# velt_tests(NAME core_tests SOURCES ... DEPENDS ...): one GoogleTest executable per library.
function(velt_tests)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  if(NOT VELT_TESTS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE velt_options ${ARG_DEPENDS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${ARG_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "VELT_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELT_BINARY_DIR=${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
