// What an installer or uninstaller is about to do, written down before it
// changes anything outside its own staging folder, so that a run that is
// stopped part way can be finished or undone by the next one. The journal is
// a file of blocks, each appended whole and on the disk before the change it
// announces; a block cut short by a kill is no block, and announces nothing
// that was done.

#pragma once

#include <optional>
#include <string>
#include <vector>

// The Apps & Features entry, as far as an install's record goes.
struct Entry {
    std::wstring folder;
    std::wstring files;
    bool path_added = false;
    bool path_created = false;
    std::wstring version;
    std::wstring name;
    std::wstring publisher;
};

struct Journal {
    // A staging folder made new, named before it was made: the installer
    // writes its files there next. Its identity, once it is made: only the
    // folder that has it is ours.
    std::wstring staging;
    std::wstring staging_id;
    // The swap of STAGING's files into FOLDER, and all that follows it.
    bool installing = false;
    std::wstring folder;
    std::wstring aside;
    // FOLDER was not there: the staging folder itself becomes it.
    bool new_folder = false;
    // What adding FOLDER to PATH reports: added, created or present.
    std::wstring path_word;
    // The entry the install writes, and the earlier one it replaces, whose
    // folder is empty when there was none.
    Entry entry;
    Entry earlier;
    // The removal of EARLIER's install, all of it: an uninstall.
    bool uninstalling = false;
    // The swap's moves were all made back: what is left to undo is the
    // staging folder and PATH.
    bool undone = false;
    // The swap was made and the entry written: the install goes on, even
    // where the user has since deleted the entry or the folder.
    bool committed = false;
    // Where removing EARLIER's files from its folder sets them aside.
    std::wstring retire_aside;
};

// The journal's blocks as text, and back; a block that does not end as
// written is left out.
std::wstring staging_block(const std::wstring& staging);
std::wstring staging_made_block(const std::string& identity);
std::wstring install_block(const Journal& journal);
std::wstring undone_block();
std::wstring committed_block();
std::wstring uninstall_block(const Entry& entry, const std::wstring& retire_aside);
Journal parse_journal(const std::wstring& text);

// The record an install folder keeps of its own install, in the same
// blocks: ENTRY but its folder, which is where the record is. nullopt for
// text that holds no whole record.
std::wstring folder_record_block(const Entry& entry);
std::optional<Entry> parse_folder_record(const std::wstring& text);
