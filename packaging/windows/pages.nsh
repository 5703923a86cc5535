; The pages of the countloop installer and its uninstaller, in NSIS's Modern
; UI, which NSIS.template.in includes: what a person who double-clicks the
; installer sees. A silent run (/S) shows none of them. The template defines
; VERSION, CAPTION (the console title countloop sets) and ICON first, and
; the folder page's Next asks FolderChoice, the decision /D= gets too.

!include "MUI2.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; Cancel asks first, as a half-read page is easy to leave by mistake.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Install countloop ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "countloop is a small console program, a worked example of a counting loop: it sets its console's title to ${CAPTION} and prints ten lines, value of a: 10 to value of a: 19.$\r$\n$\r$\nIt is installed for you alone, into a folder of your own, with no administrator rights, and that folder is added to your PATH.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME

!define MUI_DIRECTORYPAGE_TEXT_TOP "countloop will be installed into this folder, which is then added to your PATH. The folder must be empty or not yet there: countloop's uninstaller removes what it installed there."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FolderLeave
; NSIS would grey out Next for a folder it thinks wrong, without a word of
; why; its Next asks FolderLeave instead.
!define MUI_DIRECTORYPAGE_VERIFYONLEAVE
!insertmacro MUI_PAGE_DIRECTORY

; The details stay up until Next, for a person to read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "countloop ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "To run it, open a new cmd window (one open already still has the old PATH) and type:$\r$\n$\r$\n        countloop"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes countloop from the folder below: the files it installed, the folder's entry on your PATH and countloop's entry in Apps. Files you added to the folder, or changed since, stay, and so does the folder with them."
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "countloop is uninstalled"
!define MUI_FINISHPAGE_TEXT "countloop is removed from your computer."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; The folder page's Next: the folder typed is taken as the helper decides,
; as for /D=, where its drive has room for countloop; or the page stays,
; saying why not.
Function FolderLeave
  StrCpy $0 $INSTDIR
  Call FolderChoice
  ${If} $2 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "$1"
    Abort
  ${EndIf}
  ; 2: too little free space.
  GetInstDirError $2
  ${If} $2 == 2
    MessageBox MB_OK|MB_ICONEXCLAMATION "There is not enough free space for countloop in $1."
    Abort
  ${EndIf}
  StrCpy $INSTDIR $1
FunctionEnd
