; The Windows installer: one 32-bit installer, which starts on every Windows, and puts the 64-bit
; program on x64 Windows and the 32-bit one elsewhere, each with the SQLite ODBC driver of its
; bitness. It installs for the user alone, without elevation, into a folder the user may write (the
; log goes beside the program), and sets up the embedded data source zuror8 when there is none.
;
;   makensis -DVERSION=1.0.0 -DSTAGE=DIR -DOUTFILE=setup.exe installer.nsi
;
; STAGE holds win64\ and win32\ (stopwatch.exe and sqlite3odbc.dll of each), ranklist.db (the empty
; database), precise-stopwatch.ico, README.txt, LICENSE.txt and licences\ (the driver's and
; SQLite's). scripts/build-windows makes it. Besides NSIS's own /S and /D=, the installer takes
; /DESKTOPSHORTCUT, which selects the desktop shortcut of a silent install.

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define PRODUCT "Precise Stopwatch"
!define PUBLISHER "The Precise Stopwatch developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; What the installer remembers of its own, here the data source it made (see DataSource).
!define OWN_KEY "Software\${PRODUCT}"
!define ODBC_INI "Software\ODBC\ODBC.INI"
!define DATA_SOURCE "zuror8"
; The driver's name as its own set-up registers it; the ODBC administrator shows it.
!define DRIVER_NAME "SQLite3 ODBC Driver"
!define SHORTCUT "${PRODUCT}.lnk"

Name "$(ProductName) ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

!define MUI_ICON "${STAGE}\precise-stopwatch.ico"
!define MUI_UNICON "${STAGE}\precise-stopwatch.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The pages follow the system's language: Simplified Chinese, else English, the first.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ProductName ${LANG_ENGLISH} "Precise Stopwatch"
LangString ProductName ${LANG_SIMPCHINESE} "高精度秒表"
LangString Description ${LANG_ENGLISH} "High-precision stopwatch"
LangString Description ${LANG_SIMPCHINESE} "高精度秒表"
LangString DesktopShortcut ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopShortcut ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString DataSourceMade ${LANG_ENGLISH} "Set up the data source ${DATA_SOURCE} with the database $LOCALAPPDATA\stopwatch\ranklist.db."
LangString DataSourceMade ${LANG_SIMPCHINESE} "已设置数据源 ${DATA_SOURCE}，数据库为 $LOCALAPPDATA\stopwatch\ranklist.db。"
LangString DataSourceThere ${LANG_ENGLISH} "The data source ${DATA_SOURCE} exists already and is left as it is."
LangString DataSourceThere ${LANG_SIMPCHINESE} "数据源 ${DATA_SOURCE} 已存在，保持不变。"
LangString Kept ${LANG_ENGLISH} "Your records are kept:"
LangString Kept ${LANG_SIMPCHINESE} "您的记录已保留："

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "© 2026 ${PUBLISHER} (MIT)"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© 2026 ${PUBLISHER} (MIT)"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "高精度秒表 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}.0"

; Sets VAR to 1 when ROOT\Software\ODBC\ODBC.INI has the data source's key (names are compared
; without regard to case, as the registry does), else to 0.
!macro HasDataSource ROOT VAR
    Push $0
    Push $1
    StrCpy ${VAR} 0
    StrCpy $0 0
    ${Do}
        EnumRegKey $1 ${ROOT} "${ODBC_INI}" $0
        ${If} $1 == ""
            ${Break}
        ${EndIf}
        ${If} $1 == "${DATA_SOURCE}"
            StrCpy ${VAR} 1
            ${Break}
        ${EndIf}
        IntOp $0 $0 + 1
    ${Loop}
    Pop $1
    Pop $0
!macroend

; 1 on x64 Windows, which runs this 32-bit installer in WoW64 and gets the 64-bit program; 0 on
; 32-bit Windows and on ARM64 Windows, which runs the 32-bit program as it runs this installer.
Var Program64

; Sets Program64, and the 64-bit program's registry view, where its system data sources are.
!macro ChooseProgram
    StrCpy $Program64 0
    ${If} ${IsNativeAMD64}
        StrCpy $Program64 1
        SetRegView 64
    ${EndIf}
!macroend

; The data source zuror8 for the driver beside the program, unless one exists already, the user's or
; the system's: the program reaches whatever zuror8 the user has. A data source this installer made
; (the key OWN_KEY notes its driver) moves with a new install folder.
Function DataSource
    ReadRegStr $0 HKCU "${OWN_KEY}" "DataSourceDriver"
    ReadRegStr $1 HKCU "${ODBC_INI}\${DATA_SOURCE}" "Driver"
    !insertmacro HasDataSource HKCU $2
    !insertmacro HasDataSource HKLM $3
    ${If} $2 == 1
    ${AndIf} $0 != ""
    ${AndIf} $0 == $1
        WriteRegStr HKCU "${ODBC_INI}\${DATA_SOURCE}" "Driver" "$INSTDIR\sqlite3odbc.dll"
        WriteRegStr HKCU "${OWN_KEY}" "DataSourceDriver" "$INSTDIR\sqlite3odbc.dll"
        Return
    ${EndIf}
    ${If} $2 == 1
    ${OrIf} $3 == 1
        DetailPrint "$(DataSourceThere)"
        Return
    ${EndIf}

    ; The database as the Linux embedded default has it; one from an earlier install keeps its rows.
    SetOutPath "$LOCALAPPDATA\stopwatch"
    SetOverwrite off
    File "${STAGE}\ranklist.db"
    SetOverwrite on
    WriteRegStr HKCU "${ODBC_INI}\${DATA_SOURCE}" "Driver" "$INSTDIR\sqlite3odbc.dll"
    WriteRegStr HKCU "${ODBC_INI}\${DATA_SOURCE}" "Database" "$LOCALAPPDATA\stopwatch\ranklist.db"
    WriteRegStr HKCU "${ODBC_INI}\${DATA_SOURCE}" "Description" "Stopwatch ranking list"
    ; The driver's wait for a locked database, in ms (100 s by default), bounds how long the
    ; window can freeze.
    WriteRegStr HKCU "${ODBC_INI}\${DATA_SOURCE}" "Timeout" "2000"
    WriteRegStr HKCU "${ODBC_INI}\ODBC Data Sources" "${DATA_SOURCE}" "${DRIVER_NAME}"
    WriteRegStr HKCU "${OWN_KEY}" "DataSourceDriver" "$INSTDIR\sqlite3odbc.dll"
    DetailPrint "$(DataSourceMade)"
FunctionEnd

Section "!$(ProductName)" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    ${If} $Program64 == 1
        File "${STAGE}\win64\stopwatch.exe"
        File "${STAGE}\win64\sqlite3odbc.dll"
    ${Else}
        File "${STAGE}\win32\stopwatch.exe"
        File "${STAGE}\win32\sqlite3odbc.dll"
    ${EndIf}
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    SetOutPath "$INSTDIR\licences"
    File "${STAGE}\licences\*.txt"
    ; The shortcuts start in the program's folder, where 查看 and 开始 look for 记录.txt and 泡泡.lnk.
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\stopwatch.exe" "" "$INSTDIR\stopwatch.exe" 0 \
        SW_SHOWNORMAL "" "$(Description)"

    Call DataSource

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\stopwatch.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(DesktopShortcut)" SecDesktop
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\stopwatch.exe" "" "$INSTDIR\stopwatch.exe" 0 \
        SW_SHOWNORMAL "" "$(Description)"
SectionEnd

Function .onInit
    !insertmacro ChooseProgram
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DESKTOPSHORTCUT" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecDesktop} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro ChooseProgram
FunctionEnd

Function RunProgram
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\stopwatch.exe"'
FunctionEnd

; Removes the program, its shortcuts and its keys, and the data source only if this installer made
; it and it still names this install's driver. The log beside the program and the database stay,
; and the folder with them.
Section "Uninstall"
    ReadRegStr $0 HKCU "${OWN_KEY}" "DataSourceDriver"
    ReadRegStr $1 HKCU "${ODBC_INI}\${DATA_SOURCE}" "Driver"
    ${If} $0 == "$INSTDIR\sqlite3odbc.dll"
    ${AndIf} $1 == $0
        DeleteRegKey HKCU "${ODBC_INI}\${DATA_SOURCE}"
        ReadRegStr $2 HKCU "${ODBC_INI}\ODBC Data Sources" "${DATA_SOURCE}"
        ${If} $2 == "${DRIVER_NAME}"
            DeleteRegValue HKCU "${ODBC_INI}\ODBC Data Sources" "${DATA_SOURCE}"
        ${EndIf}
    ${EndIf}
    DeleteRegKey HKCU "${OWN_KEY}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$DESKTOP\${SHORTCUT}"
    Delete "$INSTDIR\stopwatch.exe"
    Delete "$INSTDIR\sqlite3odbc.dll"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\licences\*.txt"
    RMDir "$INSTDIR\licences"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    StrCpy $3 ""
    ${If} ${FileExists} "$INSTDIR\记录.txt"
        StrCpy $3 "$3$\r$\n$INSTDIR\记录.txt"
        DetailPrint "$(Kept) $INSTDIR\记录.txt"
    ${EndIf}
    ${If} ${FileExists} "$LOCALAPPDATA\stopwatch\ranklist.db"
        StrCpy $3 "$3$\r$\n$LOCALAPPDATA\stopwatch\ranklist.db"
        DetailPrint "$(Kept) $LOCALAPPDATA\stopwatch\ranklist.db"
    ${EndIf}
    ${If} $3 != ""
        MessageBox MB_OK|MB_ICONINFORMATION "$(Kept)$3" /SD IDOK
    ${EndIf}
SectionEnd
