# The Windows resources every Kestavo program carries: its manifest and its
# version details, both from the project's one version.
include_guard(GLOBAL)

# kestavo_windows_resources(TARGET FILE_NAME NAME DESCRIPTION TEXT [COMMON_CONTROLS])
# adds to TARGET (a program or an object library that programs link) the
# manifest and version resource of the program file NAME.exe. A window
# program asks for COMMON_CONTROLS version 6, the themed controls.
function(kestavo_windows_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "COMMON_CONTROLS" "FILE_NAME;DESCRIPTION" "")
    set(KESTAVO_FILE_NAME ${arg_FILE_NAME})
    set(KESTAVO_DESCRIPTION "${arg_DESCRIPTION}")
    # The copyright line is the licence's own.
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE KESTAVO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
    set(KESTAVO_FILE_VERSION
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(KESTAVO_MANIFEST_DEPENDENCIES "")
    if(arg_COMMON_CONTROLS)
        set(KESTAVO_MANIFEST_DEPENDENCIES [=[
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>]=])
    endif()
    set(KESTAVO_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${arg_FILE_NAME}.manifest)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${arg_FILE_NAME}-resources.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Program.manifest.in ${KESTAVO_MANIFEST_FILE}
                   @ONLY)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Program.rc.in ${rc} @ONLY)
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${KESTAVO_MANIFEST_FILE})
    target_sources(${target} PRIVATE ${rc})
endfunction()
