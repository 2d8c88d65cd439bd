# SPDX-License-Identifier: MIT
# Lists the files staged for the installer for the NSIS script, so that the uninstaller removes
# exactly what was installed and nothing else a user put into the folder:
#   cmake -DSTAGE=dir -DLISTS=dir -P nsisfiles.cmake
# writes LISTS/install.nsh (File per file), LISTS/uninstall.nsh (Delete per file, then RMDir per
# folder, deepest first) and LISTS/size.nsh (the installed size in KB, for Windows' list of
# programs).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
if(NOT files)
    message(FATAL_ERROR "Nothing staged in ${STAGE}")
endif()

set(install "")
set(uninstall "")
set(folders "")
set(bytes 0)
set(current_folder "-")
foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    string(REPLACE "/" "\\" windows_file "${file}")
    string(REPLACE "/" "\\" windows_folder "${folder}")
    if(NOT folder STREQUAL current_folder)
        if(folder)
            string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
            list(APPEND folders "${windows_folder}")
        else()
            string(APPEND install "SetOutPath \"$INSTDIR\"\n")
        endif()
        set(current_folder "${folder}")
    endif()
    string(APPEND install "File \"${STAGE}/${file}\"\n")
    string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
    file(SIZE "${STAGE}/${file}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    string(APPEND uninstall "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
math(EXPR kilobytes "(${bytes} + 1023) / 1024")

file(WRITE ${LISTS}/install.nsh "${install}")
file(WRITE ${LISTS}/uninstall.nsh "${uninstall}")
file(WRITE ${LISTS}/size.nsh "!define INSTALLED_SIZE_KB ${kilobytes}\n")
