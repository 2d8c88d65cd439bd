; SPDX-License-Identifier: MIT
; The Windows installer: comframe into Program Files, a Start-menu entry, a desktop shortcut if
; chosen, and an uninstaller that Windows lists under its installed programs. Made by
; makensis with VERSION, PUBLISHER, COPYRIGHT, FILES (the lists nsisfiles.cmake writes),
; LICENSE_FILE and OUTFILE defined (the CMake target "installer").
; Silent: setup.exe /S [/D=C:\folder], /D= last and unquoted.

Unicode true
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "${FILES}/size.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\comframe"

Name "comframe ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\comframe"
; A later installer offers the folder the earlier one used.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "comframe"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "comframe ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\comframe.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the default; a Chinese Windows gets the window's own language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ProgramSection ${LANG_ENGLISH} "comframe (required)"
LangString ProgramSection ${LANG_SIMPCHINESE} "comframe (必需)"
LangString ProgramText ${LANG_ENGLISH} \
    "The program, the Qt and run-time libraries it loads, the licences and a Start-menu entry."
LangString ProgramText ${LANG_SIMPCHINESE} \
    "程序及其加载的 Qt 与运行库、许可证和开始菜单项。"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString DesktopText ${LANG_ENGLISH} "A shortcut to comframe on the desktop of every user."
LangString DesktopText ${LANG_SIMPCHINESE} \
    "在所有用户的桌面上创建 comframe 快捷方式。"

Section "!$(ProgramSection)" SectionProgram
    SectionIn RO
    ; Shortcuts for every user, as the folder in Program Files serves every user.
    SetShellVarContext all
    !include "${FILES}/install.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\comframe.lnk" "$INSTDIR\comframe.exe"

    SetRegView 64
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "comframe ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\comframe.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen: the Start menu already finds the program.
Section /o "$(DesktopSection)" SectionDesktop
    SetShellVarContext all
    CreateShortcut "$DESKTOP\comframe.lnk" "$INSTDIR\comframe.exe"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} $(ProgramText)
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} $(DesktopText)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\comframe.lnk"
    Delete "$DESKTOP\comframe.lnk"
    ; Exactly the files installed: anything else in the folder stays, and with it the folder.
    !include "${FILES}/uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetRegView 64
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
