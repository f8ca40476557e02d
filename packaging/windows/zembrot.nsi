; The Windows installer: per user, no administrator, a Start-menu entry and
; an uninstaller registered with the system; /S installs or removes silently.
; Installing over another version removes that one first with its own
; uninstaller; neither the installer nor the uninstaller touches a folder
; whose program is running (silently they end with exit code 2 instead).
; makensis -DVERSION=… -DSTAGE=<bundle folder> -DFILES=<install list> -DUNFILES=<removal list>
;          -DICON=… -DHOMEPAGE=<web address, or empty for the bundled guide> -DOUTFILE=…
; (packaging/windows/make-installer.sh gives them all.)
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The packed files carry no dates, so the installer does not change with
; when they were built (the installed files get the time they are installed).
SetDateSave off
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define APP "Zembrot"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
; The exit code of a run that stopped on its own, as NSIS gives an aborted one.
!define EXIT_STOPPED 2

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${APP}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP} ${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${APP}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/licenses/SOURCES.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\zembrot.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Functions both the installer and the uninstaller use (NSIS wants the
; uninstaller's own copies, named un.…).
!macro SHARED_FUNCTIONS un
; The text on the stack with every '\' made '/'.
Function ${un}ForwardSlashes
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $1 ""
    StrCpy $2 0
    ${Do}
        StrCpy $3 $0 1 $2
        ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
        ${IfThen} $3 == "\" ${|} StrCpy $3 "/" ${|}
        StrCpy $1 "$1$3"
        IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $1
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Returns once no Zembrot runs from the folder on the stack. A running one
; holds a mutex named after its folder, in lower case with '/' for '\'
; (src/app/windows/running_mark.cpp). The user is asked to close it: retry
; looks again, cancel ends the run with nothing changed. A silent run cannot
; ask, and closing the program unasked would stop the user's song and drop
; the cut it holds, so it ends there with exit code 2.
Function ${un}WaitForClose
    Exch $0
    Push $1
    Push $2
    StrCpy $1 $0
    StrLen $2 $1
    System::Call 'user32::CharLowerBuffW(w r1 r1, i r2)'
    Push $1
    Call ${un}ForwardSlashes
    Pop $1
    ${Do}
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Zembrot $1") p .r2'
        ${IfThen} $2 P= 0 ${|} ${ExitDo} ${|}
        System::Call 'kernel32::CloseHandle(p r2)'
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Zembrot 正在运行（$0）。$\r$\n请先关闭它，再点击“重试”；点击“取消”则不做任何更改并退出。" /SD IDCANCEL IDRETRY`
            SetErrorLevel ${EXIT_STOPPED}
            Quit
        ${EndIf}
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

Function .onInit
    SetShellVarContext current
    ; The folder to be replaced: the installed version's, or the default.
    Push $INSTDIR
    Call WaitForClose
FunctionEnd

Section "Install"
    SetShellVarContext current
    ; An installed version goes first, through its own uninstaller run in
    ; place (_?=, so that it ends before this goes on): the system lists one
    ; Zembrot, and no file of the old version stays that this one lacks.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        Push $0
        Call WaitForClose
        ClearErrors
        ExecWait '"$0\uninstall.exe" /S _?=$0' $1
        ${If} ${Errors}
        ${OrIf} $1 <> 0
            MessageBox MB_OK|MB_ICONSTOP "无法卸载已安装的 Zembrot（$0）。" /SD IDOK
            SetErrorLevel ${EXIT_STOPPED}
            Quit
        ${EndIf}
        ; Run in place, the uninstaller cannot remove itself.
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}
    ; The folder chosen on the directory page may be another one.
    Push $INSTDIR
    Call WaitForClose

    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\zembrot.exe"

    ; The address the program's web-site link opens.
!if "${HOMEPAGE}" == ""
    Push "$INSTDIR\guide\index.html"
    Call ForwardSlashes
    Pop $1
    StrCpy $1 "file:///$1"
!else
    StrCpy $1 "${HOMEPAGE}"
!endif
    ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zembrot.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "$1"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $2
SectionEnd

Function un.onInit
    SetShellVarContext current
    Push $INSTDIR
    Call un.WaitForClose
FunctionEnd

; Removes what the installer put there and nothing else: a folder the user
; chose that holds files of their own keeps them.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${APP}.lnk"
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
