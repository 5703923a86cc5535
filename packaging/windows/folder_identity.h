// When two names are one folder: what the installer, its uninstaller and the
// PATH edits compare, so that no other spelling of a folder passes for
// another folder.

#pragma once

#include <optional>
#include <string>
#include <string_view>

// A file's volume serial number and index, which no other file of a running
// system shares.
struct FileId {
    unsigned long volume = 0;
    unsigned long high = 0;
    unsigned long low = 0;
    bool operator==(const FileId& other) const
    {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

// The full, long form of NAME, with no trailing backslash but a root's own;
// nullopt unless NAME is a full path, on a drive (C:\...) or a share
// (\\server\share\...).
std::optional<std::wstring> full_name(std::wstring_view name);

// The root of a full name: "C:\" or "\\server\share\".
std::wstring_view root_of(std::wstring_view full);

// Whether two full paths are one folder: the same full, long name, letter
// case aside, or, where both exist, the same file of the same volume, which
// other drive letters and links for it share.
bool same_folder(std::wstring_view a, std::wstring_view b);

// Whether an entry of PATH names a folder, as the system reads the entry:
// with its %VARIABLES% expanded and its quotes off. A relative entry names
// no folder here, whatever folder it would reach from some current one.
class EntryNames {
  public:
    explicit EntryNames(std::wstring_view folder);
    bool operator()(std::wstring_view entry) const;

  private:
    std::optional<std::wstring> folder_;
    // Looked up once: the entries are many.
    std::optional<FileId> folder_file_;
};
