// What the installer does to the text of the user's PATH, apart from the
// registry that holds it: our folder goes on once, at the end, and comes off
// again, and every other byte of the value stays as it was.

#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether two names name the same folder, letter case aside, as the system
// compares them.
bool same_name(std::wstring_view a, std::wstring_view b);

// What is to become of the Path value, and the word that says so.
struct PathEdit {
    enum class Change { none, write, delete_value };
    Change change = Change::none;
    std::wstring value;
    const char* word = "";
};

// PATH is nullopt where the user has no Path value. Adding reports "present"
// when an entry already names FOLDER, "added" when it joins an existing
// value, and "created" when it makes the value.
PathEdit add_folder(const std::optional<std::wstring>& path, std::wstring_view folder);

// Takes off the last entry that names FOLDER, the one that adding appended.
// CREATED says that adding made the value, which then goes once nothing else
// is in it. Reports "missing" when no entry names FOLDER, "removed", or
// "deleted".
PathEdit remove_folder(const std::optional<std::wstring>& path, std::wstring_view folder,
                       bool created);
