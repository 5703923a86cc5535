// The installer's files as one change: staged files swapped into the install
// folder with renames that are undone on any failure, and only files whose
// bytes are still the ones installed ever removed. Behind a seam, so that a
// test driver can fail any step the helper takes on the real file system.

#pragma once

#include <optional>
#include <string>
#include <vector>

// Full Windows paths throughout.
class FileStore {
  public:
    virtual ~FileStore() = default;
    virtual bool exists(const std::wstring& path) = 0;
    virtual bool is_folder(const std::wstring& path) = 0;
    // Lower-case hex; nullopt for a file that is missing or cannot be read.
    virtual std::optional<std::string> sha256(const std::wstring& path) = 0;
    // The files and folders directly in FOLDER.
    virtual std::vector<std::wstring> names(const std::wstring& folder) = 0;
    // Fails where TO exists: a rename never replaces a file.
    virtual bool rename(const std::wstring& from, const std::wstring& to) = 0;
    virtual bool remove_file(const std::wstring& path) = 0;
    virtual bool make_folder(const std::wstring& path) = 0;
    // An empty folder only.
    virtual bool remove_folder(const std::wstring& path) = 0;
    // What tells this folder from any other, as long as it stands: nullopt
    // for a path that is no folder, or is a link or other reparse point.
    virtual std::optional<std::string> folder_identity(const std::wstring& path) = 0;
    // The whole of a text file; nullopt when it is missing or unreadable.
    virtual std::optional<std::wstring> read_text(const std::wstring& path) = 0;
    // TEXT added at the end of the file, made if need be, and on the disk
    // before this returns: a journal must outlast the process.
    virtual bool append_text(const std::wstring& path, const std::wstring& text) = 0;
};

// The exit statuses of the helper's commands for these.
enum FileStatus {
    files_done = 0,
    // Nothing changed: every rename made was undone.
    files_undone = 1,
    files_bad_name = 2,
    files_unreadable = 5,
    // Refused before anything moved: TEXT names the file.
    files_refused = 6,
    // An undo failed too: TEXT names where files were left.
    files_stranded = 7,
    // What a stopped run left could be neither finished nor undone yet; its
    // journal stays for the next run.
    files_unfinished = 9,
    // No staging folder could be made beside the install folder.
    files_no_staging = 10,
    // The new install stands, but the earlier one elsewhere could not go.
    files_earlier_left = 11,
    // The staging folder is not the one made, or holds what the installer
    // does not ship: TEXT names it, or the file.
    files_foreign_staging = 12,
};

struct FilesOutcome {
    FileStatus status;
    std::wstring text;
};

struct RecordedFile {
    std::wstring name;
    std::string hash;
};

// The record "NAME:HEX|NAME:HEX|...", in its order; "" is the empty
// record. nullopt for anything else, which is no record at all.
std::optional<std::vector<RecordedFile>> parse_record(const std::wstring& text);

// The record of FOLDER's files NAMES; files_unreadable naming the first that
// cannot be read, files_bad_name for a name a record cannot hold.
FilesOutcome record(FileStore& store, const std::wstring& folder,
                    const std::vector<std::wstring>& names);

// Whether FOLDER holds the install RECORD describes: it lists
// uninstall.exe, and FOLDER's uninstall.exe has those bytes.
bool recorded(FileStore& store, const std::wstring& folder, const std::wstring& record);

// What a swap into FOLDER with STAGED names, over the files that EARLIER
// records, would overwrite that is not ours: files_refused naming it, or
// files_done.
FilesOutcome swap_refusal(FileStore& store, const std::wstring& folder,
                          const std::vector<std::wstring>& staged, const std::wstring& earlier);

// A folder beside BASE that nothing holds yet, for files set aside.
std::wstring fresh_aside(FileStore& store, const std::wstring& base);

// Whether PATH is a file whose bytes have HASH.
bool matches(FileStore& store, const std::wstring& path, const std::string& hash);

std::wstring inside(const std::wstring& folder, const std::wstring& name);

// FOLDER made to hold STAGING's files in place of RECORD's, STAGING then
// removed; the text is the record of the files now installed.
FilesOutcome swap(FileStore& store, const std::wstring& staging, const std::wstring& folder,
                  const std::wstring& record);

// RECORD's files removed from FOLDER, but for those named in LEAVE and those
// whose bytes differ from the record's, which the text names; FOLDER goes
// when nothing is left in it.
FilesOutcome retire(FileStore& store, const std::wstring& folder, const std::wstring& record,
                    const std::vector<std::wstring>& leave);

// The same, setting files aside in ASIDE, which a retire that was stopped
// may have left: what it holds of RECORD's, with the recorded bytes, goes
// first.
FilesOutcome retire(FileStore& store, const std::wstring& folder, const std::wstring& record,
                    const std::vector<std::wstring>& leave, const std::wstring& aside);
