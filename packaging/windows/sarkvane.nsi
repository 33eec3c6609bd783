; The Windows installer: the files of the portable zip into Program Files, a
; Start-menu entry, and an uninstaller that Windows lists among the installed
; programs. scripts/package-windows.sh runs makensis on it with these defines:
;   VERSION (1.0.0), VERSION_QUAD (1.0.0.0), STAGE (the staged files),
;   INSTALL_FILES and UNINSTALL_FILES (the includes that install and delete
;   exactly those files), SIZE_KB, WINDOW (1 when sarkvane.exe is shipped),
;   OUTFILE.
; A 64-bit installer for a 64-bit program: on a 32-bit Windows neither starts.
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APP "Sarkvane"
!define PUBLISHER "Sarkvane developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sarkvane"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026-2027 The Sarkvane developers (MIT licence)"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"

!ifdef ICON
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!endif
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Sarkvane"
  ; An installed copy (this version or another) is uninstalled first by its
  ; own uninstaller, which knows its files: what this one installs is then
  ; all there is to remove. _?= runs it in place and waits for it.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
  !include "${INSTALL_FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts start in the user's own folder.
  SetOutPath "$PROFILE"
!if ${WINDOW} == 1
  CreateShortcut "$SMPROGRAMS\Sarkvane.lnk" "$INSTDIR\sarkvane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sarkvane.exe"
!else
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sarkvane-cli.exe"
!endif
  CreateShortcut "$SMPROGRAMS\Sarkvane command line.lnk" "$SYSDIR\cmd.exe" \
    '/k "$INSTDIR\sarkvane-prompt.cmd"' "$INSTDIR\sarkvane-cli.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Sarkvane.lnk"
  Delete "$SMPROGRAMS\Sarkvane command line.lnk"
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only once empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
