# Cross build of the Windows program with Debian's mingw-w64 (posix threads:
# GoogleTest needs std::thread and std::mutex, which the win32 variant lacks).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kestavo_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kestavo_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kestavo_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${kestavo_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kestavo_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, so kestavo.exe runs without any DLL of the compiler.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the cross-built test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Debian's libgtest-dev is native only, so find_package(GTest) is answered
# by building Debian's GoogleTest sources with this same compiler.
list(APPEND CMAKE_PROJECT_TOP_LEVEL_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/../CrossGTest.cmake)
