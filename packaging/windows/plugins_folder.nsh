; NSIS makes its plugins' folder in %TEMP% under the name of a temporary
; file that it deletes first, so two installers started at the same moment
; can pick one name, and the one that loses exits 2 before a line of the
; script has run. Each run makes its own folder instead, named after a
; temporary file that it holds until the folder is made, so that no other
; run can pick that name meanwhile; NSIS removes the folder as it ends.
; Inserted before the first plugin call. Should ten tries fail, NSIS's own
; way is left to try.
!include LogicLib.nsh

!macro OwnPluginsFolder
  StrCpy $1 0
  ${Do}
    IntOp $1 $1 + 1
    ${If} $1 > 10
      ${Break}
    ${EndIf}
    ClearErrors
    GetTempFileName $0
    ${If} ${Errors}
      ${Continue}
    ${EndIf}
    ; A folder of that name that is there already is another run's.
    ${IfNot} ${FileExists} "$0.d"
      ClearErrors
      CreateDirectory "$0.d"
      ${IfNot} ${Errors}
        Delete "$0"
        UnsafeStrCpy $PLUGINSDIR "$0.d"
        ${Break}
      ${EndIf}
    ${EndIf}
    Delete "$0"
  ${Loop}
!macroend
