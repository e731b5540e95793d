; The Windows installer of Ormel Desktop: one file that installs the program for the current
; user without administrator rights, adds it to the Start menu under its application id,
; registers it with Settings > Apps, and removes it again. packaging/windows/CMakeLists.txt
; compiles it with makensis, handing it the build's names, version and files in identity.nsh
; (-DIDENTITY=<file>).
;
; Command line, besides the user interface:
;   setup.exe /S [/D=<folder>]          silent install (the folder last, without quotes)
;   uninstall.exe /S [/REMOVEDATA]      silent removal; /REMOVEDATA also removes the user's data

Unicode true
; The program is 64-bit; so is the installer, which then sees the registry and folders as the
; program does.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all

!include "${IDENTITY}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinVer.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; Where the program registers its start at login, and the switch Settings keeps for it.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The name and icon Windows shows on the program's toasts.
!define APP_ID_KEY "Software\Classes\AppUserModelId\${APP_ID}"
; The WebView2 Runtime's client key, as its installer writes it per machine or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define HELPER "$PLUGINSDIR\ormel-setup-helper.exe"
; The helper's exit status when the running program did not quit in time.
!define HELPER_STILL_RUNNING 3

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
; The uninstaller's one choice is about the data; the space its helper takes means nothing.
SpaceTexts none
!if "${TEST_NOTE}" != ""
    Caption "${PRODUCT_NAME} ${VERSION} Setup (Test build)"
    UninstallCaption "${PRODUCT_NAME} ${VERSION} Uninstall (Test build)"
    BrandingText "${TEST_NOTE}"
!else
    BrandingText "${PUBLISHER}"
!endif

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING
!if "${TEST_NOTE}" != ""
    !define WELCOME_NOTE "$\r$\n$\r$\n${TEST_NOTE}"
!else
    !define WELCOME_NOTE ""
!endif
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT_NAME} ${VERSION} for you alone; it needs no administrator rights.${WELCOME_NOTE}$\r$\n$\r$\nIf ${PRODUCT_NAME} is running, Setup asks it to quit first. Your sign-in, window position and site permissions are kept.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Your data (your sign-in, the window's position and the sites' permissions) stays for a later install unless you tick the box."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
!if "${TEST_NOTE}" != ""
    VIAddVersionKey /LANG=${LANG_ENGLISH} "Comments" "${TEST_NOTE}"
!endif

; ---- shared by both ----

; A running instance holds its executable open: ask it to quit with its own --quit and wait
; for its process to end. One that does not quit stops the install or the removal.
!macro QUIT_RUNNING
    ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
        DetailPrint "Asking a running ${PRODUCT_NAME} to quit"
        nsExec::ExecToLog '"${HELPER}" quit "${APP_ID}" "$INSTDIR\${EXE_NAME}"'
        Pop $0
        ${If} $0 != 0
            MessageBox MB_OK|MB_ICONSTOP "${PRODUCT_NAME} is still running. Quit it from its menu in the notification area, then run this again." /SD IDOK
            SetErrorLevel ${HELPER_STILL_RUNNING}
            Abort
        ${EndIf}
    ${EndIf}
!macroend

; ---- install ----

Function .onInit
    SetShellVarContext current
    ${IfNot} ${AtLeastWin10}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT_NAME} needs Windows 10 or later." /SD IDOK
        SetErrorLevel 1
        Abort
    ${EndIf}
    Call CheckWebView2Runtime
FunctionEnd

; The program shows its pages with the Microsoft Edge WebView2 Runtime, which Windows 11 has
; and Windows 10 may not. Setup has no copy to install: it says where to get one and goes on.
Function CheckWebView2Runtime
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nGet the Evergreen Runtime from ${WEBVIEW2_URL} (or ask your administrator). Setup installs ${PRODUCT_NAME} now; it starts once the runtime is there." /SD IDOK
    ${EndIf}
FunctionEnd

Section "-Install"
    InitPluginsDir
    File "/oname=${HELPER}" "${HELPER_FILE}"
    !insertmacro QUIT_RUNNING

    SetOutPath "$INSTDIR"
    File "${EXE_FILE}"
    !if /FileExists "${WEBVIEW2_LOADER}"
        File "${WEBVIEW2_LOADER}"
    !endif
    File "/oname=icon.png" "${ICON_PNG}"
    SetOutPath "$INSTDIR\licenses"
    !insertmacro LICENSE_FILES
    !if /FileExists "${WEBVIEW2_LICENSE}"
        File "${WEBVIEW2_LICENSE}"
    !endif
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut carries the application id: without it (or the registration below) Windows
    ; shows no toast of an unpackaged program.
    nsExec::ExecToLog '"${HELPER}" shortcut "${SHORTCUT}" "$INSTDIR\${EXE_NAME}" "${APP_ID}" "${DESCRIPTION}"'
    Pop $0
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONEXCLAMATION "Setup could not add ${PRODUCT_NAME} to the Start menu; start it from $INSTDIR." /SD IDOK
        SetErrorLevel 1
    ${EndIf}
    WriteRegStr HKCU "${APP_ID_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKCU "${APP_ID_KEY}" "IconUri" "$INSTDIR\icon.png"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Contact" "${CONTACT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    !if "${TEST_NOTE}" != ""
        WriteRegStr HKCU "${UNINSTALL_KEY}" "Comments" "${TEST_NOTE}"
    !endif
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; ---- uninstall ----

; The program's start at login under one root, when it starts this install's executable; the
; value of another install or program of the same name is not ours.
!macro REMOVE_RUN_VALUE ROOT
    ReadRegStr $0 ${ROOT} "${RUN_KEY}" "${PRODUCT_NAME}"
    StrCpy $1 '"$INSTDIR\${EXE_NAME}"'
    StrLen $2 $1
    StrCpy $3 $0 $2
    ${If} $3 == $1
        DeleteRegValue ${ROOT} "${RUN_KEY}" "${PRODUCT_NAME}"
        DeleteRegValue ${ROOT} "${APPROVED_KEY}" "${PRODUCT_NAME}"
    ${EndIf}
!macroend

Section "-un.Program"
    InitPluginsDir
    File "/oname=${HELPER}" "${HELPER_FILE}"
    !insertmacro QUIT_RUNNING

    Delete "${SHORTCUT}"
    ; The files Setup installed, one by one: the folder may hold what else the user put there.
    Delete "$INSTDIR\${EXE_NAME}"
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\icon.png"
    !insertmacro DELETE_LICENSE_FILES
    Delete "$INSTDIR\licenses\WebView2-LICENSE.txt"
    RMDir "$INSTDIR\licenses"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKCU "${APP_ID_KEY}"
    ; The machine-wide value only goes when this runs with the rights to remove it.
    !insertmacro REMOVE_RUN_VALUE HKCU
    !insertmacro REMOVE_RUN_VALUE HKLM
SectionEnd

Section /o "un.Also remove my data" SECTION_DATA
    ; The window state and the sites' permissions, then the browser profile.
    RMDir /r "$APPDATA\${APP_ID}"
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

; Last, so that the entry stays in Settings > Apps until everything else is gone.
Section "-un.Entry"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; After the sections, which it names.
Function un.onInit
    SetShellVarContext current
    ${un.GetParameters} $R0
    ClearErrors
    ${un.GetOptions} $R0 "/REMOVEDATA" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SECTION_DATA}
    ${EndIf}
FunctionEnd
