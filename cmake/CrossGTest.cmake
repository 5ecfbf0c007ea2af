# Answers find_package(GTest) in a cross build by building GoogleTest from
# Debian's source package (package googletest) with the cross compiler.
set(KESTAVO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")

macro(kestavo_provide_gtest method package_name)
    if("${package_name}" STREQUAL "GTest" AND NOT TARGET GTest::gtest)
        if(NOT EXISTS ${KESTAVO_GTEST_SOURCE_DIR}/CMakeLists.txt)
            message(FATAL_ERROR "GoogleTest sources not found in ${KESTAVO_GTEST_SOURCE_DIR} "
                                "(Debian package googletest)")
        endif()
        set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(${KESTAVO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        # Not our code: its warnings under the project's flags are not ours to fix.
        set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_OPTIONS "-w")
    endif()
    if("${package_name}" STREQUAL "GTest" AND TARGET GTest::gtest)
        set(GTest_FOUND TRUE)
    endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER kestavo_provide_gtest SUPPORTED_METHODS FIND_PACKAGE)
