; PatchBaySetup.exe: installs Patch Bay on a Windows workstation.
; Made by scripts/build-installer, which defines PROGRAMS (the folder holding
; PatchBay.exe, patchbayctl.exe and UPDATEME.EXE), VERSION (four parts) and OUTFILE.
;
;   PatchBaySetup.exe [/S] [/D=C:\folder]      /S: silently; /D=: the program folder
;   Uninstall.exe [/S]                          in the program folder
;
; Operators are standard users, so the installer opens to the local Users group
; what the programs write: the program folder (settings, local table, work folder,
; the program that the self-update replaces) and Patch Bay's own registry key
; (written at every start), and nothing else.

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Patch Bay"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PatchBay"
; The program's own entry among the installed modules, in the 32-bit view.
!define MODULE_KEY "Software\TIRVA\PATCHBAY"
!define HKLM_HANDLE -2147483646 ; HKEY_LOCAL_MACHINE, sign-extended as the system does
!define KEY_ALL_ACCESS_32 0xF023F ; KEY_ALL_ACCESS | KEY_WOW64_32KEY
; Users (S-1-5-32-545): modify on the program folder and what it will hold.
!define FOLDER_ACE "D:(A;OICI;0x1301bf;;;BU)"
; Users: full access on the key, as the program opens it with full access.
!define KEY_ACE "D:(A;CI;KA;;;BU)"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Italian.nlf"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} - installazione"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Tirva"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Stops the installation with a message (none when silent) and exit status 2.
!macro Fail TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; The access list of the security descriptor string SDDL into $R1 (the descriptor,
; freed by FreeSddl, into $R0); $R1 is 0 when the string cannot be read.
!macro ReadSddl SDDL
  StrCpy $R0 0
  StrCpy $R1 0
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${SDDL}", i 1, *p .R0, p 0) i .r0'
  ${If} $0 <> 0
    System::Call 'advapi32::GetSecurityDescriptorDacl(p R0, *i .r1, *p .R1, *i .r2) i .r0'
  ${EndIf}
!macroend
!macro FreeSddl
  System::Call 'kernel32::LocalFree(p R0)'
!macroend

; Puts a program into $INSTDIR. A program that runs in a user's session cannot be
; overwritten but can be renamed: the copy in place moves aside first, and goes when it
; no longer runs (at the next restart at the latest).
!macro PutProgram NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Delete "$INSTDIR\${NAME}.old"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
  File "${PROGRAMS}/${NAME}"
  ${If} ${FileExists} "$INSTDIR\${NAME}.old"
    Delete /REBOOTOK "$INSTDIR\${NAME}.old"
  ${EndIf}
!macroend

; A folder of our own: new, empty, or holding an earlier installation. The uninstaller
; removes the program folder as a whole, so it must never be a folder shared with others.
; $R9: 1 when $INSTDIR may be used, else 0.
Function FolderIsOurs
  StrCpy $R9 1
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
  ${OrIf} ${FileExists} "$INSTDIR\PatchBay.exe"
  ${OrIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    Return
  ${EndIf}
  FindFirst $R7 $R8 "$INSTDIR\*.*"
  ${DoWhile} $R8 != ""
    ${If} $R8 != "."
    ${AndIf} $R8 != ".."
      StrCpy $R9 0
      ${Break}
    ${EndIf}
    FindNext $R7 $R8
  ${Loop}
  FindClose $R7
FunctionEnd

; The folder page does not go on with a folder of others.
Function .onVerifyInstDir
  Call FolderIsOurs
  ${If} $R9 = 0
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext all
  Call FolderIsOurs
  ${If} $R9 = 0
    !insertmacro Fail "La cartella $INSTDIR contiene altri file: sceglierne una per ${PRODUCT} sola."
  ${EndIf}
  CreateDirectory "$INSTDIR"
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    !insertmacro Fail "Impossibile creare la cartella $INSTDIR."
  ${EndIf}

  ; The operators may write the program folder and whatever it will hold; the
  ; folder keeps what it inherits from its parent.
  !insertmacro ReadSddl "${FOLDER_ACE}"
  StrCpy $3 1
  ${If} $R1 P<> 0
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 4, p 0, p 0, p R1, p 0) i .r3'
  ${EndIf}
  !insertmacro FreeSddl
  ${If} $3 <> 0
    !insertmacro Fail "Impossibile dare agli utenti i diritti di scrittura su $INSTDIR ($3)."
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  !insertmacro PutProgram PatchBay.exe
  !insertmacro PutProgram patchbayctl.exe
  !insertmacro PutProgram UPDATEME.EXE
  ; An edited PatchBay.ini is kept.
  SetOverwrite off
  File "PatchBay.ini"
  SetOverwrite on

  ; Patch Bay's own registry key, in the 32-bit view the program uses, writable by
  ; the operators: the program writes its entry at every start.
  System::Call 'advapi32::RegCreateKeyExW(p ${HKLM_HANDLE}, w "${MODULE_KEY}", i 0, p 0, i 0, i ${KEY_ALL_ACCESS_32}, p 0, *p .R2, p 0) i .r3'
  ${If} $3 <> 0
    !insertmacro Fail "Impossibile creare la chiave HKLM\${MODULE_KEY} ($3)."
  ${EndIf}
  !insertmacro ReadSddl "${KEY_ACE}"
  StrCpy $3 1
  ${If} $R1 P<> 0
    ; SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION: added to what the key inherits.
    System::Call 'advapi32::SetSecurityInfo(p R2, i 4, i 4, p 0, p 0, p R1, p 0) i .r3'
  ${EndIf}
  !insertmacro FreeSddl
  System::Call 'advapi32::RegCloseKey(p R2)'
  ${If} $3 <> 0
    !insertmacro Fail "Impossibile dare agli utenti i diritti di scrittura su HKLM\${MODULE_KEY} ($3)."
  ${EndIf}

  ; Started hidden with every user's session.
  WriteRegStr HKLM "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\PatchBay.exe"'
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\PatchBay.exe" "" \
    "$INSTDIR\PatchBay.exe" 0 SW_SHOWNORMAL "" "${PRODUCT}"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tirva"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\PatchBay.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes the program folder, the entries and Patch Bay's own registry key; the
; other modules' keys under HKLM\Software\TIRVA stay.
Section "Uninstall"
  SetShellVarContext all
  ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
    !insertmacro Fail "$INSTDIR non contiene ${PRODUCT}: nulla da rimuovere."
  ${EndIf}
  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  SetRegView 32
  DeleteRegKey HKLM "${MODULE_KEY}"
  SetRegView default
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r /REBOOTOK "$INSTDIR"
SectionEnd
