# The AppStream metainfo, from kestavo.metainfo.xml.in. A software centre
# shows the screenshot from the web only, so the homepage and the
# screenshot (published beside the page as screenshot.png, the README's
# docs/screenshot.png) are in the file only when a homepage is given.
#
# In a build: kestavo_write_metainfo(OUTPUT HOMEPAGE VERSION). As a script,
# for the packaging check: cmake -DOUTPUT=FILE -DHOMEPAGE=URL -DVERSION=V
# -P Metainfo.cmake.

# The component id, in the reverse domain-name form that AppStream asks for.
set(KESTAVO_APP_ID org.kestavo.kestavo)

function(kestavo_write_metainfo output homepage version)
    set(KESTAVO_METAINFO_WEB "")
    if(NOT homepage STREQUAL "")
        string(REGEX REPLACE "/$" "" page "${homepage}")
        string(CONCAT KESTAVO_METAINFO_WEB
            "  <url type=\"homepage\">${page}</url>\n"
            "  <screenshots>\n"
            "    <screenshot type=\"default\">\n"
            "      <caption>Kestavo after repairing two files</caption>\n"
            "      <image>${page}/screenshot.png</image>\n"
            "    </screenshot>\n"
            "  </screenshots>\n")
    endif()
    set(KESTAVO_VERSION "${version}")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kestavo.metainfo.xml.in" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    kestavo_write_metainfo("${OUTPUT}" "${HOMEPAGE}" "${VERSION}")
endif()
