// Which folder the installer puts countloop in, given the one it was asked
// for, or why it will not: every refusal comes before anything is changed.

#pragma once

#include <string>
#include <string_view>

struct InstallFolder {
    // Empty when the folder is refused.
    std::wstring folder;
    std::wstring refusal;
};

// ASKED is the folder asked for, EARLIER an earlier install's as
// recorded_folder() gave it, or empty. When ASKED is the earlier folder
// under another name, the answer is EARLIER, so that the record holds. Any
// other folder must be new or empty.
InstallFolder install_folder(std::wstring_view asked, std::wstring_view earlier);

// The folder an Apps & Features entry records, in its full name, when it
// holds an install's uninstaller; otherwise empty, and the entry is no
// record of an install that could be upgraded or removed.
std::wstring recorded_folder(std::wstring_view recorded);
