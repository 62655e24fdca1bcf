# SPDX-License-Identifier: MIT
# Shared compile settings for every project target.
function(kestro_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(KESTRO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KESTRO_REPRODUCIBLE)
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                                             -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  endif()
endfunction()

if(KESTRO_SANITIZE)
  add_compile_options(-fsanitize=${KESTRO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KESTRO_SANITIZE})
endif()

# Tests take their port lock files in a folder of the build's own, never the system's, so that two
# suites on one machine cannot hold each other's pseudo-terminal numbers.
set(KESTRO_TEST_LOCK_DIR ${CMAKE_BINARY_DIR}/test-lock)
file(MAKE_DIRECTORY ${KESTRO_TEST_LOCK_DIR})

# A test executable per folder of tests/, discovered by CTest.
function(kestro_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kestro_target_options(${name})
  # gtest_main supplies main() unless the test defines its own (a QApplication, say).
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  ENVIRONMENT_MODIFICATION "KESTRO_LOCK_DIR=set:${KESTRO_TEST_LOCK_DIR}"
                                  TIMEOUT 300)
endfunction()
