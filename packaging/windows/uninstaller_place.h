// Where an uninstaller runs, which decides whether it may act: only on the
// install whose folder it is in. A copy elsewhere would delete whatever
// there has the names of countloop's files, and take away the entry that
// the real install needs. Apart from the system, which tells folders apart,
// so that a test can ask natively.

#pragma once

#include <functional>
#include <string_view>

enum class UninstallerPlace { in_place, temporary_copy, elsewhere };

// Whether two full names are one folder, as same_folder() tells
// (folder_identity.h).
using SameFolder = std::function<bool(std::wstring_view a, std::wstring_view b)>;

// RECORDED is the folder the entry records, or empty where there is none;
// TOLD the folder the uninstaller was told it is in (_?=, or its own);
// RUNNING the folder of the program that runs; TEMPORARY the temporary
// folder. In place where it runs in the recorded folder; a temporary copy
// where it runs in a ~nsu*.tmp folder of TEMPORARY, as NSIS copies itself
// to run; elsewhere otherwise, and wherever it runs when it was told
// another folder than the recorded one, or there is none.
UninstallerPlace uninstaller_place(std::wstring_view recorded, std::wstring_view told,
                                   std::wstring_view running, std::wstring_view temporary,
                                   const SameFolder& same);

// The word for PLACE that the installer's script reads.
const wchar_t* uninstaller_place_word(UninstallerPlace place);
