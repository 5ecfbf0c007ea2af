# How the project registers its tests: every test program through
# kestavo_add_test_suite, every test that runs a script or a command through
# kestavo_add_command_test. Both give each test a timeout.
include(GoogleTest)

set(KESTAVO_TEST_TIMEOUT 120 CACHE STRING "Seconds a test may run unless its suite says otherwise")

# The area of the tests registered from the calling folder, their label:
# tests/engine gives "engine", tests/ui/qt "ui" (ctest -L engine runs one
# area). Empty outside tests/.
function(kestavo_test_area out)
    file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    if(area MATCHES "^\\.\\.")
        set(area "")
    endif()
    string(REGEX REPLACE "/.*" "" area "${area}")
    set(${out} "${area}" PARENT_SCOPE)
endfunction()

# kestavo_add_test_suite(NAME
#     SOURCES file...
#     [LIBS target...]          linked privately; kestavo_testmain or
#                               GTest::gtest_main supplies main()
#     [DEFINITIONS def...]      private compile definitions
#     [DEPENDS target...]       built before the suite (programs it runs)
#     [TIMEOUT seconds]         per test, default KESTAVO_TEST_TIMEOUT
#     [PROPERTIES name value...])  further test properties (RESOURCE_LOCK ...)
#
# Builds the GoogleTest program NAME and registers each of its tests,
# labelled with their area (kestavo_test_area). The
# tests are listed when CTest runs, not when the build ends: in the cross
# build listing them needs Wine (CMAKE_CROSSCOMPILING_EMULATOR, see
# cmake/toolchains/), which scripts/test-windows starts only around CTest,
# and one way for both builds keeps the two alike. Test names carry the
# table rows' labels, not their printed values.
function(kestavo_add_test_suite name)
    cmake_parse_arguments(PARSE_ARGV 1 suite "" "TIMEOUT"
                          "SOURCES;LIBS;DEFINITIONS;DEPENDS;PROPERTIES")
    if(suite_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kestavo_add_test_suite(${name}): unknown arguments "
                            "${suite_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT suite_SOURCES)
        message(FATAL_ERROR "kestavo_add_test_suite(${name}): no SOURCES")
    endif()
    if(NOT suite_TIMEOUT)
        set(suite_TIMEOUT ${KESTAVO_TEST_TIMEOUT})
    endif()

    add_executable(${name} ${suite_SOURCES})
    target_link_libraries(${name} PRIVATE ${suite_LIBS} kestavo_options)
    # Tests look inside the units they test: any header of the tree.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    if(suite_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${suite_DEFINITIONS})
    endif()
    if(suite_DEPENDS)
        add_dependencies(${name} ${suite_DEPENDS})
    endif()
    kestavo_test_area(area)
    if(area)
        list(PREPEND suite_PROPERTIES LABELS ${area})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT ${suite_TIMEOUT}
        NO_PRETTY_VALUES
        PROPERTIES TIMEOUT ${suite_TIMEOUT} ${suite_PROPERTIES})
endfunction()

# kestavo_add_command_test(NAME
#     COMMAND command arg...
#     [TIMEOUT seconds]         default KESTAVO_TEST_TIMEOUT
#     [PROPERTIES name value...])
#
# A test that is one command, typically a script in the calling folder;
# labelled with its area unless PROPERTIES give LABELS.
function(kestavo_add_command_test name)
    cmake_parse_arguments(PARSE_ARGV 1 check "" "TIMEOUT" "COMMAND;PROPERTIES")
    if(check_UNPARSED_ARGUMENTS OR NOT check_COMMAND)
        message(FATAL_ERROR "kestavo_add_command_test(${name}): needs COMMAND, "
                            "got ${check_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT check_TIMEOUT)
        set(check_TIMEOUT ${KESTAVO_TEST_TIMEOUT})
    endif()
    add_test(NAME ${name} COMMAND ${check_COMMAND})
    kestavo_test_area(area)
    if(area AND NOT "LABELS" IN_LIST check_PROPERTIES)
        list(APPEND check_PROPERTIES LABELS ${area})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${check_TIMEOUT} ${check_PROPERTIES})
endfunction()
