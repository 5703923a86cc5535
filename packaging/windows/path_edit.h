// What the installer does to the text of the user's PATH, apart from the
// registry that holds it: our folder goes on once, at the end, and comes off
// again, and every other byte of the value stays as it was.

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whether an entry of PATH names our folder, under any spelling; the system
// knows, so the caller says (folder_identity.h).
using NamesFolder = std::function<bool(std::wstring_view entry)>;

// What is to become of the Path value, and the word that says so.
struct PathEdit {
    enum class Change { none, write, delete_value, refuse };
    Change change = Change::none;
    std::wstring value;
    const char* word = "";
};

// PATH is nullopt where the user has no Path value. Adding reports "present"
// when an entry already names FOLDER, "added" when it joins an existing
// value, and "created" when it makes the value; "nul-inside", to change
// nothing, where the value holds a NUL: Windows ends PATH there, so a folder
// after it would be on no program's PATH, and all before it is the user's.
PathEdit add_folder(const std::optional<std::wstring>& path, std::wstring_view folder,
                    const NamesFolder& names);

// Takes off the entry that adding appended: the last one that is FOLDER as
// it was added, byte for byte, or else the last that names it. CREATED says
// that adding made the value, which then goes once nothing else is in it.
// Reports "missing" when no entry names FOLDER, "removed", or "deleted".
PathEdit remove_folder(const std::optional<std::wstring>& path, std::wstring_view folder,
                       const NamesFolder& names, bool created);
