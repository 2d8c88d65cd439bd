# SPDX-License-Identifier: MIT
# What Windows reads from comframe.exe itself: the icon (every usual size, drawn at build time
# from packaging/comframe.svg), the version information and the application manifest, compiled
# by windres into the program. Also the publisher and copyright the installer names.
enable_language(RC)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

# The copyright line of our licence, e.g. "Copyright (c) 2026 the comframe developers".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE COMFRAME_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9, -]+ " "" COMFRAME_PUBLISHER "${COMFRAME_COPYRIGHT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# 16 to 48 for lists, title bars and the taskbar at 100 to 300 %, 64 to 256 for large views;
# 256 is kept as PNG, as Windows expects at that size, the others as bitmaps older views read.
set(icon_sizes 16 20 24 32 40 48 64 128 256)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(icon_bitmaps)
foreach(size IN LISTS icon_sizes)
    set(png ${icon_dir}/comframe-${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
                ${PROJECT_SOURCE_DIR}/packaging/comframe.svg
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/comframe.svg
        VERBATIM)
    if(size EQUAL 256)
        set(icon_large ${png})
    else()
        list(APPEND icon_bitmaps ${png})
    endif()
endforeach()
set(COMFRAME_ICON_FILE ${icon_dir}/comframe.ico)
add_custom_command(OUTPUT ${COMFRAME_ICON_FILE}
    COMMAND ${ICOTOOL} --create --output=${COMFRAME_ICON_FILE} ${icon_bitmaps}
            --raw=${icon_large}
    DEPENDS ${icon_bitmaps} ${icon_large}
    VERBATIM)

set(COMFRAME_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/comframe.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/comframe.manifest.in
               ${COMFRAME_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/comframe.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/comframe.rc @ONLY)
# windres reports no dependencies of its own.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/comframe.rc PROPERTIES
    OBJECT_DEPENDS "${COMFRAME_ICON_FILE};${COMFRAME_MANIFEST_FILE}")
target_sources(comframe PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/comframe.rc)
