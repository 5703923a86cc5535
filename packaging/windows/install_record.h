// The record an install folder keeps of its own install, beside its files:
// the names, hashes, version and PATH record that the Apps entry mirrors.
// An entry that a registry cleaner took away, or that lost its Files value,
// leaves the folder still able to say which of its files are ours, so that
// the next install or uninstall repairs it rather than refusing the folder.

#pragma once

#include <optional>
#include <string>

#include "install_files.h"
#include "install_journal.h"

// Its name in the install folder, which no file the installer ships has.
inline constexpr const wchar_t* folder_record_name = L"countloop.record";

// The install in FOLDER as its own record gives it, FOLDER filled in: only
// a whole record, in a folder whose uninstall.exe has the recorded bytes.
std::optional<Entry> folder_record(FileStore& files, const std::wstring& folder);

// ENTRY's record in its folder, in place of the one there; on the disk
// before this returns.
bool write_folder_record(FileStore& files, const Entry& entry);

// Once FOLDER holds no uninstall.exe, its record goes, and FOLDER with it
// if nothing else is left; false when what should go could not.
bool forget_folder(FileStore& files, const std::wstring& folder);
