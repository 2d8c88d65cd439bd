# SPDX-License-Identifier: MIT
# What a Windows user gets: the program with everything it loads beside it, stripped, with the
# licences and a README.txt, packed twice:
#   cpack -G ZIP          → comframe-windows-x86_64.zip, unpacked anywhere and run (portable)
#   build target installer → comframe-<version>-win64-setup.exe (NSIS), into Program Files
# Qt finds its platform and style plugins in folders beside the program.

install(TARGETS comframe RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
# Qt's own texts in Chinese, looked for in translations/ beside the program: a catalogue is the
# same on every system, so Debian's (qt6-translations-l10n, the Linux Qt's version) serves.
find_file(QTBASE_ZH_CN_QM qtbase_zh_CN.qm PATHS /usr/share/qt6/translations
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
install(FILES ${QTBASE_ZH_CN_QM} DESTINATION translations)

# The compiler's run-time libraries, which the program and Qt both load.
foreach(library libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler does not know where ${library} is")
    endif()
    file(REAL_PATH "${path}" path)
    install(FILES "${path}" DESTINATION .)
endforeach()

# The Debian source package and version a package's files were built from, and the package's
# own version.
function(debian_source package out_name out_version)
    execute_process(
        COMMAND dpkg-query -W "-f=\${source:Package}\n\${source:Version}\n\${Version}" ${package}
        OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" source "${source}")
    list(GET source 0 name)
    list(GET source 1 version)
    list(GET source 2 package_version)
    set(${out_name} ${name} PARENT_SCOPE)
    set(${out_version} ${version} PARENT_SCOPE)
    set(${out_version}_PACKAGE ${package_version} PARENT_SCOPE)
endfunction()
# Qt for Windows is built from the source of the Linux Qt (scripts/windows/build-qt.sh).
debian_source(qt6-base-dev qt_source COMFRAME_QT_SOURCE_VERSION)
set(COMFRAME_QT_VERSION ${Qt6_VERSION})
debian_source(gcc-mingw-w64-x86-64-posix-runtime COMFRAME_GCC_SOURCE COMFRAME_GCC_SOURCE_VERSION)
debian_source(mingw-w64-x86-64-dev COMFRAME_MINGW_SOURCE COMFRAME_MINGW_SOURCE_VERSION)

# Texts for Windows users, some filled in from the above: UTF-8 with Windows line ends and a
# byte-order mark, without which Notepad may read them in the ANSI code page (names of authors,
# the window's Chinese).
set(windows_texts ${CMAKE_CURRENT_BINARY_DIR}/windows-texts)
string(ASCII 239 187 191 byte_order_mark)
function(windows_text source destination)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    string(PREPEND text "${byte_order_mark}")
    file(WRITE ${windows_texts}/${destination}.new "${text}")
    configure_file(${windows_texts}/${destination}.new ${windows_texts}/${destination} COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
foreach(template README.txt THIRD-PARTY.txt)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/${template}.in
                   ${windows_texts}/${template}.in @ONLY)
    windows_text(${windows_texts}/${template}.in ${template})
endforeach()
windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
# The licences of what is shipped, as Debian's packages of them hold them.
windows_text(/usr/share/common-licenses/LGPL-3 licenses/LGPL-3.txt)
windows_text(/usr/share/common-licenses/GPL-3 licenses/GPL-3.txt)
windows_text(/usr/share/doc/libqt6core6/copyright licenses/Qt-copyright.txt)
windows_text(/usr/share/doc/gcc-mingw-w64-base/copyright licenses/GCC-copyright.txt)
windows_text(/usr/share/doc/mingw-w64-x86-64-dev/copyright licenses/MinGW-w64-copyright.txt)

install(FILES ${windows_texts}/README.txt ${windows_texts}/LICENSE.txt DESTINATION .)
install(FILES ${windows_texts}/THIRD-PARTY.txt
              ${windows_texts}/licenses/LGPL-3.txt
              ${windows_texts}/licenses/GPL-3.txt
              ${windows_texts}/licenses/Qt-copyright.txt
              ${windows_texts}/licenses/GCC-copyright.txt
              ${windows_texts}/licenses/MinGW-w64-copyright.txt
        DESTINATION licenses)

# The installed copies lose their debug sections (libstdc++ alone carries 20 MB of them); the
# build tree keeps its own. Last, after every program and library above is in place.
install(CODE "
    file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\"
                               \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME comframe)
set(CPACK_PACKAGE_FILE_NAME comframe-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The installer: the same files as the zip, installed (and so stripped) into a folder of their
# own, listed for the NSIS script, and packed by Debian's makensis.
find_program(MAKENSIS makensis REQUIRED)
set(COMFRAME_INSTALLER comframe-${PROJECT_VERSION}-win64-setup.exe)
set(installer_stage ${CMAKE_BINARY_DIR}/installer-stage)
add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${installer_stage}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${installer_stage}
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${installer_stage} -DLISTS=${CMAKE_BINARY_DIR}/installer-files
            -P ${PROJECT_SOURCE_DIR}/packaging/windows/nsisfiles.cmake
    COMMAND ${MAKENSIS} -V2 -NOCD
            -DVERSION=${PROJECT_VERSION}
            -DPUBLISHER=${COMFRAME_PUBLISHER}
            -DCOPYRIGHT=${COMFRAME_COPYRIGHT}
            -DFILES=${CMAKE_BINARY_DIR}/installer-files
            -DLICENSE_FILE=${installer_stage}/LICENSE.txt
            -DOUTFILE=${CMAKE_BINARY_DIR}/${COMFRAME_INSTALLER}
            ${PROJECT_SOURCE_DIR}/packaging/windows/comframe.nsi
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${COMFRAME_INSTALLER}
    DEPENDS comframe
    COMMENT "Making ${COMFRAME_INSTALLER}"
    VERBATIM)
