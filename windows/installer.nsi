; The Windows installer: both programs for the current user (no administrator needed), a
; Start menu entry, an optional desktop shortcut, an entry in "Apps and features" and an
; uninstaller. Built by `make windows-installer`:
;   makensis -DVERSION=1.0.0 -DPROGRAMS=build-windows -DICON=app.ico -DOUTPUT=setup.exe
; An install over an earlier one goes to the same folder and replaces its files.

; A 64-bit installer, as both programs are: it starts only where they run.
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define NAME "Obscurion"
!define PUBLISHER "Vantrelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Obscurion"
; Where the program keeps the user's settings, and the journals of in-place runs whose
; folder could take none.
!define SETTINGS_KEY "Software\Vantrelo\Obscurion by Vantrelo"
!define STATE_FOLDER "$LOCALAPPDATA\Obscurion"

Name "${NAME}"
Caption "${NAME} ${VERSION} Setup"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${NAME} ${VERSION} for you alone: no administrator is needed, and other users of this computer are not affected.$\r$\n$\r$\nIf ${NAME} is running, close it first.$\r$\n$\r$\nClick Next to continue."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\obscurion.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Waits until neither program of the folder runs: Windows does not let a running program's
; file be opened for writing. Asks the user to close it; Cancel (and a silent run, which
; cannot ask) ends the installer or uninstaller without changing anything.
!macro WaitUntilClosed un
Function ${un}WaitUntilClosed
    ${Do}
        StrCpy $1 ""
        ${If} ${FileExists} "$INSTDIR\obscurion.exe"
            ClearErrors
            FileOpen $0 "$INSTDIR\obscurion.exe" a
            ${If} ${Errors}
                StrCpy $1 "${NAME}"
            ${Else}
                FileClose $0
            ${EndIf}
        ${EndIf}
        ${If} $1 == ""
        ${AndIf} ${FileExists} "$INSTDIR\obscurion-cli.exe"
            ClearErrors
            FileOpen $0 "$INSTDIR\obscurion-cli.exe" a
            ${If} ${Errors}
                StrCpy $1 "obscurion-cli"
            ${Else}
                FileClose $0
            ${EndIf}
        ${EndIf}
        ${If} $1 == ""
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "$1 is running. Please close it (let a running job finish or stop it first), then click Retry." \
            /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitUntilClosed ""
!insertmacro WaitUntilClosed "un."

Function .onInit
    SetShellVarContext current
FunctionEnd

Section "${NAME}" SectionProgram
    SectionIn RO
    Call WaitUntilClosed
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\obscurion.exe"
    File "${PROGRAMS}\obscurion-cli.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\obscurion.exe" "" \
        "$INSTDIR\obscurion.exe" 0 SW_SHOWNORMAL "" "Encrypt, shred and checksum files"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\obscurion.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
    CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\obscurion.exe" "" \
        "$INSTDIR\obscurion.exe" 0 SW_SHOWNORMAL "" "Encrypt, shred and checksum files"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 1
SectionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "un.${NAME}" UnSectionProgram
    SectionIn RO
    Call un.WaitUntilClosed
    Delete "$INSTDIR\obscurion.exe"
    Delete "$INSTDIR\obscurion-cli.exe"
    Delete "$INSTDIR\uninstall.exe"
    ; Only an empty folder goes: anything the user put there stays.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    ; A desktop shortcut the program made itself has the same name; only the installer's
    ; own is removed.
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
    ${If} $0 = 1
        Delete "$DESKTOP\${NAME}.lnk"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Unticked unless the user asks: the settings, and the journals by which a later run finishes
; or undoes an interrupted one, outlive the program.
Section /o "un.My settings and the journals of interrupted runs" UnSectionSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Vantrelo"
    RMDir /r "${STATE_FOLDER}\runs"
    RMDir "${STATE_FOLDER}"
SectionEnd
