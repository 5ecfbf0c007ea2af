# What every target of the project is built with, and what each library
# shows of itself.

# kestavo_options: the language standard, the warnings and the sanitizers.
# Every target links it (PRIVATE), the tests' and benchmarks' too, so that
# nothing is set for a whole folder behind a target's back.
add_library(kestavo_options INTERFACE)
target_compile_features(kestavo_options INTERFACE cxx_std_20)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(kestavo_options INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endif()

# Sanitizers, e.g. -DKESTAVO_SANITIZE="address;undefined". A finding ends
# the program (no recovery), so a test that trips one fails.
set(KESTAVO_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined), empty for none")
if(KESTAVO_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "KESTAVO_SANITIZE needs a native GCC or Clang build")
    endif()
    list(JOIN KESTAVO_SANITIZE "," kestavo_sanitizers)
    target_compile_options(kestavo_options INTERFACE
        -fsanitize=${kestavo_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(kestavo_options INTERFACE -fsanitize=${kestavo_sanitizers})
endif()

# The hardening Debian builds its packages with: stack protector, fortified
# libc calls (they need the optimiser, so not in a Debug build) and a
# read-only relocation table bound at start. Not beside the sanitizers,
# which bring their own checks, and not in the mingw cross build.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32 AND NOT KESTAVO_SANITIZE)
    # The fortified headers mark calls whose result the code discards on
    # purpose, with a (void) cast, which GCC does not take as a discard;
    # clang-tidy's bugprone-unused-return-value still checks the rest.
    target_compile_options(kestavo_options INTERFACE
        -fstack-protector-strong
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-unused-result>)
    target_link_options(kestavo_options INTERFACE -Wl,-z,relro,-z,now)
endif()

# kestavo_version: the version that project() states, as a header that C++
# and resource scripts (.rc) include alike: "kestavo/Version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
               ${PROJECT_BINARY_DIR}/include/kestavo_version/kestavo/Version.h @ONLY)
add_library(kestavo_version INTERFACE)
target_include_directories(kestavo_version INTERFACE ${PROJECT_BINARY_DIR}/include/kestavo_version)

# kestavo_expose_headers(TARGET FOLDER...)
#
# Lets the users of TARGET include the headers of the named source folders
# (relative to the root, "engine", "tools/header") and nothing else, by the
# same spelling as inside the tree ("engine/RepairCycle.h"): a folder of the
# build tree that holds a link to each named folder is TARGET's public
# include folder. The links are made when CMake configures (a Linux host,
# also for the Windows cross build).
function(kestavo_expose_headers target)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    foreach(folder IN LISTS ARGN)
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# kestavo_install_program(TARGET): a program that ships, installed where
# each system's programs go: beside the others in the Windows zip (no
# symbols in a release), the binaries' folder on Linux.
function(kestavo_install_program target)
    if(WIN32)
        target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
        install(TARGETS ${target} RUNTIME DESTINATION .)
    else()
        include(GNUInstallDirs)
        install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endfunction()
