# Shared build settings for every target of the project.

add_library(quorlan_warnings INTERFACE)
target_compile_options(quorlan_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
if(QUORLAN_WERROR)
  target_compile_options(quorlan_warnings INTERFACE -Werror)
endif()

# quorlan_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers each of its cases with ctest.
function(quorlan_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        quorlan_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    # Discovery passes one environment entry through intact; the headless SDL drivers are
    # set for the whole run by the test preset and `make test`.
    PROPERTIES ENVIRONMENT "QUORLAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
