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

// ASKED is the folder asked for, EARLIER an earlier install's, or empty.
// When ASKED is the earlier folder under another name, the answer is the
// earlier folder as its install recorded it, so that the record holds.
InstallFolder install_folder(std::wstring_view asked, std::wstring_view earlier);
