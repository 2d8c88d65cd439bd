# SPDX-License-Identifier: MIT
# The Windows zip: the program with everything it loads beside it, so that unpacking it is the
# whole installation. Qt finds its platform and style plugins in folders beside the program.
#   cpack → comframe-windows-x86_64.zip, holding comframe-windows-x86_64/comframe.exe ...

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

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME comframe)
set(CPACK_PACKAGE_FILE_NAME comframe-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
