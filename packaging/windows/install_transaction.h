// The installer's and the uninstaller's changes as one transaction each,
// with a journal (install_journal.h) written before the first change outside
// the staging folder, so that every later run first finishes or undoes what
// a stopped one left: finishes it once the new files are all in place, as
// their hashes prove, and undoes it otherwise. Behind seams for the files,
// PATH and the Apps & Features entry, so that a test can stop it at any step.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install_files.h"
#include "install_journal.h"

class PathEditor {
  public:
    virtual ~PathEditor() = default;
    // ACTION is add, remove or remove-created (path_value.h); the word it
    // reports, or nullopt when PATH could not be changed.
    virtual std::optional<std::string> edit(const std::wstring& action,
                                            const std::wstring& folder) = 0;
    // The word adding FOLDER would report, changing nothing; nullopt where
    // PATH cannot be read, or adding would be refused.
    virtual std::optional<std::string> add_word(const std::wstring& folder) = 0;
    // The full folders PATH names, where an install may be found that no
    // entry records any more.
    virtual std::vector<std::wstring> folders() = 0;
};

class EntryStore {
  public:
    virtual ~EntryStore() = default;
    // nullopt when there is no entry.
    virtual std::optional<Entry> read() = 0;
    virtual bool write(const Entry& entry) = 0;
    virtual bool remove() = 0;
};

struct Stores {
    FileStore& files;
    PathEditor& path;
    EntryStore& entry;
    // The journal's full name.
    std::wstring journal;
};

// The earlier install, as the entry records it and its folder proves it,
// or failing that as the entry's folder, FOLDER or a folder on PATH records
// itself (install_record.h): empty when there is none.
Entry recorded_entry(Stores& stores, const std::wstring& folder);

// Finishes or undoes what the journal says a stopped run began, then
// removes the journal; files_done also when there was none.
FilesOutcome recover(Stores& stores);

// Makes a new staging folder beside FOLDER, FOLDER~setup or ~setup2 to
// ~setup9, and names it in the journal first; the text is its name.
FilesOutcome make_staging(Stores& stores, const std::wstring& folder);

// The staging folder's files into FOLDER, PATH and the entry as SHOWN says
// (its version, name and publisher), and an earlier install elsewhere
// removed; on a failure before the entry is written, all of it undone. Only
// the staging folder that make_staging() made and the journal names, no
// link, and in it exactly
// PAYLOAD's files, each with its hash there, and uninstall.exe, which is
// hashed as it is: anything else is refused (files_refused naming it)
// before a change. The text is the new record.
FilesOutcome install(Stores& stores, const std::wstring& folder, const Entry& shown,
                     const std::wstring& payload);

// The recorded install in FOLDER removed, but for LEAVE, which a later
// recover() removes: the journal stays until then.
FilesOutcome uninstall(Stores& stores, const std::wstring& folder,
                       const std::vector<std::wstring>& leave);
