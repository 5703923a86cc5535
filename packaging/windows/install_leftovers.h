// Folders of ours that a run may leave beside an install when it could not
// finish tidying, such as after a kill in a recovery: FOLDER~old, where a
// removal sets files aside, and FOLDER~setup, FOLDER~setup~old and their
// numbered kin, ~setup2 to ~setup9 and ~old2 to ~old9. The next install or
// uninstall that finishes removes each one whose every file is proven ours,
// rather than leaving it and picking fresh names.

#pragma once

#include <string>
#include <vector>

#include "install_files.h"

// Each such folder beside FOLDER removed where it is a real folder and
// every file in it is one of RECORDS' with the recorded bytes; any other
// stays whole.
void clear_leftovers(FileStore& files, const std::wstring& folder,
                     const std::vector<std::wstring>& records);
