# cmake -DBUILD=DIR -P cmake/CheckTestTimeouts.cmake
#
# Fails unless every test CTest lists in the build DIR has a timeout of its
# own and at least one test is listed. Listing runs each test program's
# discovery, so in the cross build Wine must be up (scripts/test-windows).
if(NOT BUILD)
    message(FATAL_ERROR "usage: cmake -DBUILD=DIR -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests of ${BUILD}: ${errors}")
endif()

string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
    message(FATAL_ERROR "no tests listed in ${BUILD}")
endif()

set(untimed)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON name GET "${listing}" tests ${index} name)
    set(timeout "")
    string(JSON properties ERROR_VARIABLE no_properties GET "${listing}" tests ${index} properties)
    if(NOT no_properties)
        string(JSON property_count LENGTH "${properties}")
        if(property_count GREATER 0)
            math(EXPR last_property "${property_count} - 1")
            foreach(property RANGE ${last_property})
                string(JSON property_name GET "${properties}" ${property} name)
                if(property_name STREQUAL "TIMEOUT")
                    string(JSON timeout GET "${properties}" ${property} value)
                endif()
            endforeach()
        endif()
    endif()
    if(timeout STREQUAL "" OR timeout LESS_EQUAL 0)
        list(APPEND untimed ${name})
    endif()
endforeach()

if(untimed)
    list(LENGTH untimed untimed_count)
    list(JOIN untimed "\n  " untimed_lines)
    message(FATAL_ERROR "${untimed_count} of ${count} tests in ${BUILD} have no TIMEOUT:\n  "
                        "${untimed_lines}")
endif()
message(STATUS "${count} tests in ${BUILD}, each with a timeout")
