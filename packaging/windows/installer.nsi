; The Windows installer: every Windows plug-in into the folder hosts search,
; the renderer into Program Files, an uninstaller in Add/Remove Programs.
; scripts/package.sh compiles it with makensis -DVERSION -DPRODUCT -DPUBLISHER
; -DHOMEPAGE -DFILES (the Windows archive's folder) -DOUTFILE.
; Silent: setup.exe /S [/VST2DIR=folder] [/VST2DIR32=folder]; a component
; whose files are not in FILES (a plug-in not built) is left out.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_KEY "Software\${PUBLISHER}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "MIT licence, ${PUBLISHER}"

Var Vst2Dir
Var Vst2Dir32

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder, 64-bit"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 64-bit hosts look for VST 2.4 plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts ${PRODUCT}64.dll in this folder. Choose the one your 64-bit hosts scan for VST 2.4 plug-ins (their settings name it), or keep the usual one."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "64-bit VST 2.4 folder"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir
!define MUI_PAGE_CUSTOMFUNCTION_PRE skipUnlessVst2
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder, 32-bit"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 32-bit hosts look for VST 2.4 plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts ${PRODUCT}32.dll in this folder. Choose the one your 32-bit hosts scan for VST 2.4 plug-ins (their settings name it), or keep the usual one."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "32-bit VST 2.4 folder"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir32
!define MUI_PAGE_CUSTOMFUNCTION_PRE skipUnlessVst2x32
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; An earlier install is taken out by its own uninstaller first, so that files
; this version no longer has, or has elsewhere, do not stay behind, and
; Add/Remove Programs keeps one entry.
Section "-earlier install"
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
    ExecWait '"$R0\uninstall.exe" /S _?=$R0'
    Delete "$R0\uninstall.exe"
  ${EndIf}
SectionEnd

; The components, each only when its files are there.
!if /FileExists "${FILES}\${PRODUCT}.vst3\Contents\*"
Section "VST3" SecVst3
  SetOutPath "$COMMONFILES64\VST3"
  RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
  File /r "${FILES}\${PRODUCT}.vst3"
SectionEnd
!endif
!if /FileExists "${FILES}\win64\${PRODUCT}.clap"
Section "CLAP, 64-bit" SecClap
  SetOutPath "$COMMONFILES64\CLAP"
  File "${FILES}\win64\${PRODUCT}.clap"
SectionEnd
!endif
Section "VST 2.4, 64-bit" SecVst2
  SetOutPath "$Vst2Dir"
  File "${FILES}\${PRODUCT}64.dll"
  WriteRegStr HKLM "${SETTINGS_KEY}" "Vst2Dir" "$Vst2Dir"
SectionEnd
Section "VST 2.4, 32-bit" SecVst2x32
  SetOutPath "$Vst2Dir32"
  File "${FILES}\${PRODUCT}32.dll"
  WriteRegStr HKLM "${SETTINGS_KEY}" "Vst2Dir32" "$Vst2Dir32"
SectionEnd
!if /FileExists "${FILES}\win32\${PRODUCT}.clap"
Section "CLAP, 32-bit" SecClap32
  SetOutPath "$COMMONFILES32\CLAP"
  File "${FILES}\win32\${PRODUCT}.clap"
SectionEnd
!endif
; The renderer keeps a plug-in of its own beside it, which it loads by default,
; so it works whichever plug-ins were ticked and wherever they went.
Section "brimvolerant-render (offline renderer)" SecRender
  SetOutPath "$INSTDIR"
  File "${FILES}\win64\brimvolerant-render.exe"
  File "${FILES}\${PRODUCT}64.dll"
SectionEnd

Section "-uninstaller"
  SetOutPath "$INSTDIR"
  File "${FILES}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  Call estimatedSize
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
!ifdef SecVst3
!insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "The VST3 bundle, whole, into Common Files\VST3, for 64-bit hosts."
!endif
!ifdef SecClap
!insertmacro MUI_DESCRIPTION_TEXT ${SecClap} "The CLAP plug-in for 64-bit hosts, into Common Files\CLAP."
!endif
!insertmacro MUI_DESCRIPTION_TEXT ${SecVst2} "The VST 2.4 plug-in for 64-bit hosts, into a folder you choose."
!insertmacro MUI_DESCRIPTION_TEXT ${SecVst2x32} "The VST 2.4 plug-in for 32-bit hosts, into a folder you choose."
!ifdef SecClap32
!insertmacro MUI_DESCRIPTION_TEXT ${SecClap32} "The CLAP plug-in for 32-bit hosts, into the 32-bit Common Files\CLAP."
!endif
!insertmacro MUI_DESCRIPTION_TEXT ${SecRender} "The offline renderer, into Program Files\${PRODUCT}."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; $0: the ticked components' size in KiB, as Add/Remove Programs shows it.
!macro addSize section
  ${If} ${SectionIsSelected} ${section}
    SectionGetSize ${section} $1
    IntOp $0 $0 + $1
  ${EndIf}
!macroend
Function estimatedSize
  StrCpy $0 0
  !ifdef SecVst3
    !insertmacro addSize ${SecVst3}
  !endif
  !ifdef SecClap
    !insertmacro addSize ${SecClap}
  !endif
  !insertmacro addSize ${SecVst2}
  !insertmacro addSize ${SecVst2x32}
  !ifdef SecClap32
    !insertmacro addSize ${SecClap32}
  !endif
  !insertmacro addSize ${SecRender}
FunctionEnd

Function skipUnlessVst2
  ${IfNot} ${SectionIsSelected} ${SecVst2}
    Abort
  ${EndIf}
FunctionEnd
Function skipUnlessVst2x32
  ${IfNot} ${SectionIsSelected} ${SecVst2x32}
    Abort
  ${EndIf}
FunctionEnd

; The folders of an earlier install are the defaults; the command line can
; name others.
Function .onInit
  SetRegView 64
  ReadRegStr $Vst2Dir HKLM "${SETTINGS_KEY}" "Vst2Dir"
  ${If} $Vst2Dir == ""
    StrCpy $Vst2Dir "$COMMONFILES64\VST2"
  ${EndIf}
  ReadRegStr $Vst2Dir32 HKLM "${SETTINGS_KEY}" "Vst2Dir32"
  ${If} $Vst2Dir32 == ""
    StrCpy $Vst2Dir32 "$COMMONFILES32\VST2"
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR32=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir32 $R1
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Only our own files, and a folder only when nothing else is left in it.
Section "Uninstall"
  ReadRegStr $Vst2Dir HKLM "${SETTINGS_KEY}" "Vst2Dir"
  ReadRegStr $Vst2Dir32 HKLM "${SETTINGS_KEY}" "Vst2Dir32"
  RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
  RMDir "$COMMONFILES64\VST3"
  Delete "$COMMONFILES64\CLAP\${PRODUCT}.clap"
  RMDir "$COMMONFILES64\CLAP"
  Delete "$COMMONFILES32\CLAP\${PRODUCT}.clap"
  RMDir "$COMMONFILES32\CLAP"
  ${If} $Vst2Dir != ""
    Delete "$Vst2Dir\${PRODUCT}64.dll"
    RMDir "$Vst2Dir"
  ${EndIf}
  ${If} $Vst2Dir32 != ""
    Delete "$Vst2Dir32\${PRODUCT}32.dll"
    RMDir "$Vst2Dir32"
  ${EndIf}
  Delete "$INSTDIR\brimvolerant-render.exe"
  Delete "$INSTDIR\${PRODUCT}64.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "Software\${PUBLISHER}"
SectionEnd
