#include "install_transaction.h"

#include <algorithm>

#include "install_leftovers.h"
#include "install_record.h"

namespace {

std::vector<RecordedFile> entries_of(const std::wstring& record)
{
    return parse_record(record).value_or(std::vector<RecordedFile>{});
}

bool remove_journal(Stores& stores)
{
    return !stores.files.exists(stores.journal) || stores.files.remove_file(stores.journal);
}

FilesOutcome finished(Stores& stores, FilesOutcome outcome)
{
    if (!remove_journal(stores)) {
        return {files_unfinished, stores.journal};
    }
    return outcome;
}

// Whether NAME names the folder make_staging() made, which its name may not
// show: a folder new to the system is named as asked, and once it is there,
// in the letter case its parents have on disk.
bool names_our_staging(Stores& stores, const Journal& journal, const std::wstring& name)
{
    const std::optional<std::string> identity = stores.files.folder_identity(name);
    return identity && !journal.staging_id.empty() &&
           std::wstring(identity->begin(), identity->end()) == journal.staging_id;
}

// Whether the journal's staging folder is still the one make_staging() made.
bool is_our_staging(Stores& stores, const Journal& journal)
{
    return names_our_staging(stores, journal, journal.staging);
}

// The staging folder, whose files are the installer's own, whole or cut
// short, as long as it is the folder that was made. One made but not yet
// told apart is empty, if it is ours; another put in its place, or a link,
// is someone else's, and stays.
bool remove_staging(Stores& stores, const Journal& journal)
{
    const std::wstring& staging = journal.staging;
    if (staging.empty() || !stores.files.exists(staging)) {
        return true;
    }
    if (journal.staging_id.empty()) {
        stores.files.remove_folder(staging);
        return true;
    }
    if (!is_our_staging(stores, journal)) {
        return true;
    }
    bool removed = true;
    for (const std::wstring& name : stores.files.names(staging)) {
        removed = stores.files.remove_file(inside(staging, name)) && removed;
    }
    return stores.files.remove_folder(staging) && removed;
}

// The first of STAGED that is not PAYLOAD's with its hash, or uninstall.exe,
// or the first of PAYLOAD's missing; empty when they are the same.
std::wstring unlike_payload(const std::vector<RecordedFile>& staged,
                            const std::vector<RecordedFile>& payload)
{
    for (const RecordedFile& file : staged) {
        const auto shipped =
            std::find_if(payload.begin(), payload.end(),
                         [&](const RecordedFile& entry) { return entry.name == file.name; });
        if (file.name != L"uninstall.exe" &&
            (shipped == payload.end() || shipped->hash != file.hash)) {
            return file.name;
        }
    }
    for (const RecordedFile& file : payload) {
        const auto found =
            std::find_if(staged.begin(), staged.end(),
                         [&](const RecordedFile& entry) { return entry.name == file.name; });
        if (found == staged.end() || file.name == L"uninstall.exe") {
            return file.name;
        }
    }
    const bool uninstaller =
        std::any_of(staged.begin(), staged.end(),
                    [](const RecordedFile& file) { return file.name == L"uninstall.exe"; });
    return uninstaller ? L"" : L"uninstall.exe";
}

// Whether the new files are all where the swap puts them.
bool in_place(Stores& stores, const Journal& journal)
{
    for (const RecordedFile& file : entries_of(journal.entry.files)) {
        if (!matches(stores.files, inside(journal.folder, file.name), file.hash) ||
            stores.files.exists(inside(journal.staging, file.name))) {
            return false;
        }
    }
    return true;
}

// What ASIDE holds of RECORD's files, put back into FOLDER; or, where the
// user deleted FOLDER, removed, with the bytes the record gives. ASIDE
// goes then.
bool put_back(FileStore& files, const std::wstring& aside, const std::wstring& folder,
              const std::wstring& record)
{
    if (aside.empty() || !files.exists(aside)) {
        return true;
    }
    const bool folder_gone = !files.is_folder(folder);
    bool whole = true;
    for (const RecordedFile& file : entries_of(record)) {
        const std::wstring from = inside(aside, file.name);
        if (!files.exists(from)) {
            continue;
        }
        if (folder_gone) {
            whole = !matches(files, from, file.hash) || (files.remove_file(from) && whole);
        } else if (!files.exists(inside(folder, file.name))) {
            whole = files.rename(from, inside(folder, file.name)) && whole;
        }
    }
    return files.remove_folder(aside) && whole;
}

// Whether the swap was made and the entry written for it: then the install
// goes on, even where the user has deleted its folder or its entry since.
// The journal says so once it could be written after the entry; before,
// only an entry that is still the install's does.
bool committed(Stores& stores, const Journal& journal)
{
    if (journal.committed) {
        return true;
    }
    const std::optional<Entry> entry = stores.entry.read();
    if (!entry || entry->folder != journal.entry.folder || entry->files != journal.entry.files) {
        return false;
    }
    for (const RecordedFile& file : entries_of(journal.entry.files)) {
        if (stores.files.exists(inside(journal.staging, file.name))) {
            return false;
        }
    }
    return true;
}

// Every move of the swap that was made, made back, as the files show.
bool undo_moves(Stores& stores, const Journal& journal)
{
    FileStore& files = stores.files;
    bool whole = true;
    if (journal.new_folder) {
        if (!files.exists(journal.staging) && files.exists(journal.folder)) {
            whole = files.rename(journal.folder, journal.staging);
        }
    } else {
        for (const RecordedFile& file : entries_of(journal.entry.files)) {
            const std::wstring from = inside(journal.staging, file.name);
            const std::wstring to = inside(journal.folder, file.name);
            if (!files.exists(from) && matches(files, to, file.hash)) {
                whole = files.rename(to, from) && whole;
            }
        }
    }
    const std::wstring earlier =
        journal.earlier.folder == journal.folder ? journal.earlier.files : std::wstring();
    return put_back(files, journal.aside, journal.folder, earlier) && whole;
}

// Undone to what was there before: the moves made back, the staging
// folder gone, and PATH as it was. Failing that, the journal stays, for the
// next run to try again.
FilesOutcome undo_install(Stores& stores, const Journal& journal, FileStatus status)
{
    // Once the moves are made back, a file the new and the earlier install
    // share looks moved in to a second undoing: so it is said, and not done
    // twice.
    if (!journal.undone && (!undo_moves(stores, journal) ||
                            !stores.files.append_text(stores.journal, undone_block()))) {
        return {files_unfinished, journal.folder};
    }
    // Only a folder deleted by hand stops an install that had begun to
    // retire its earlier one: that one is made whole again where it stands.
    bool whole =
        put_back(stores.files, journal.retire_aside, journal.earlier.folder, journal.earlier.files);
    if (journal.earlier.folder != journal.folder) {
        whole = forget_folder(stores.files, journal.earlier.folder) && whole;
    }
    // An entry written, or torn, for this install is put back as it was.
    const std::optional<Entry> entry = stores.entry.read();
    if (entry && entry->folder == journal.folder) {
        whole = (journal.earlier.folder.empty() ? stores.entry.remove()
                                                : stores.entry.write(journal.earlier)) &&
                whole;
    }
    whole = remove_staging(stores, journal) && whole;
    if (journal.path_word == L"added" || journal.path_word == L"created") {
        // A value that an earlier install made is countloop's still, and
        // goes once nothing else is in it.
        const std::wstring action = journal.entry.path_created ? L"remove-created" : L"remove";
        whole = stores.path.edit(action, journal.folder).has_value() && whole;
    }
    if (!whole) {
        return {files_unfinished, journal.folder};
    }
    return finished(stores, {status, L""});
}

// With the new files all in place: the entry, an earlier install elsewhere
// gone, what was set aside gone, the journal gone. Each step may be taken
// again after a kill.
FilesOutcome finish_install(Stores& stores, const Journal& journal)
{
    FileStore& files = stores.files;
    // A folder the user deleted keeps no record, and its entry says what
    // the install did to PATH.
    if ((files.is_folder(journal.folder) && !write_folder_record(files, journal.entry)) ||
        !stores.entry.write(journal.entry)) {
        return {files_unfinished, journal.folder};
    }
    FilesOutcome outcome{files_done, journal.entry.files};
    const Entry& earlier = journal.earlier;
    if (!earlier.folder.empty() && earlier.folder != journal.folder) {
        bool gone = true;
        if (earlier.path_added) {
            gone = stores.path
                       .edit(earlier.path_created ? L"remove-created" : L"remove", earlier.folder)
                       .has_value();
        }
        const FilesOutcome retired =
            retire(files, earlier.folder, earlier.files, {}, journal.retire_aside);
        if (!gone || retired.status != files_done || !forget_folder(files, earlier.folder) ||
            recorded(files, earlier.folder, earlier.files)) {
            outcome = {files_earlier_left, earlier.folder};
        }
    }
    // What cannot be tidied stays, and the install stands.
    if (earlier.folder == journal.folder) {
        for (const RecordedFile& file : entries_of(earlier.files)) {
            const std::wstring path = inside(journal.aside, file.name);
            if (matches(files, path, file.hash)) {
                files.remove_file(path);
            }
        }
    }
    if (files.exists(journal.aside)) {
        files.remove_folder(journal.aside);
    }
    if (files.exists(journal.staging)) {
        files.remove_folder(journal.staging);
    }
    clear_leftovers(files, journal.folder, {earlier.files, journal.entry.files});
    if (!earlier.folder.empty() && earlier.folder != journal.folder) {
        clear_leftovers(files, earlier.folder, {earlier.files});
    }
    return finished(stores, outcome);
}

// An uninstall's every step, each of which may be taken again: the files
// but LEAVE, the PATH entry, the Apps entry.
FilesOutcome finish_uninstall(Stores& stores, const Entry& earlier, const std::wstring& aside,
                              const std::vector<std::wstring>& leave)
{
    const FilesOutcome retired = retire(stores.files, earlier.folder, earlier.files, leave, aside);
    if (retired.status != files_done || !forget_folder(stores.files, earlier.folder)) {
        return {files_unfinished, earlier.folder};
    }
    if (earlier.path_added &&
        !stores.path.edit(earlier.path_created ? L"remove-created" : L"remove", earlier.folder)) {
        return {files_unfinished, earlier.folder};
    }
    const std::optional<Entry> entry = stores.entry.read();
    if (entry && entry->folder == earlier.folder && !stores.entry.remove()) {
        return {files_unfinished, earlier.folder};
    }
    if (!leave.empty()) {
        return retired;
    }
    clear_leftovers(stores.files, earlier.folder, {earlier.files});
    return finished(stores, retired);
}

// The swap's renames, in the order the undoing reverses: the earlier
// install's files aside, the staged ones in.
bool swapped(Stores& stores, const Journal& journal, const std::vector<std::wstring>& staged)
{
    FileStore& files = stores.files;
    if (journal.new_folder) {
        return files.rename(journal.staging, journal.folder);
    }
    if (!files.make_folder(journal.aside)) {
        return false;
    }
    if (journal.earlier.folder == journal.folder) {
        for (const RecordedFile& file : entries_of(journal.earlier.files)) {
            const std::wstring path = inside(journal.folder, file.name);
            if (files.exists(path) && !files.rename(path, inside(journal.aside, file.name))) {
                return false;
            }
        }
    }
    for (const std::wstring& name : staged) {
        if (!files.rename(inside(journal.staging, name), inside(journal.folder, name))) {
            return false;
        }
    }
    return true;
}

// What an install replaces: the recorded one, or else an entry whose
// folder holds no uninstaller of ours any more, as when the user deleted
// the folder, which has no files left to remove but what it did to PATH
// still to undo, or to keep.
Entry earlier_install(Stores& stores, const std::wstring& folder)
{
    const Entry recorded = recorded_entry(stores, folder);
    if (!recorded.folder.empty()) {
        return recorded;
    }
    std::optional<Entry> forsaken = stores.entry.read();
    if (!forsaken || forsaken->folder.empty() ||
        stores.files.exists(inside(forsaken->folder, L"uninstall.exe"))) {
        return {};
    }
    forsaken->files.clear();
    return *forsaken;
}

} // namespace

Entry recorded_entry(Stores& stores, const std::wstring& folder)
{
    const std::optional<Entry> entry = stores.entry.read();
    if (entry && !entry->folder.empty()) {
        if (recorded(stores.files, entry->folder, entry->files)) {
            return *entry;
        }
        if (const std::optional<Entry> own = folder_record(stores.files, entry->folder)) {
            return *own;
        }
    }
    std::vector<std::wstring> candidates = stores.path.folders();
    candidates.insert(candidates.begin(), folder);
    for (const std::wstring& candidate : candidates) {
        if (const std::optional<Entry> own = folder_record(stores.files, candidate)) {
            return *own;
        }
    }
    return {};
}

FilesOutcome recover(Stores& stores)
{
    const std::optional<std::wstring> text = stores.files.read_text(stores.journal);
    if (!text) {
        return {files_done, L""};
    }
    const Journal journal = parse_journal(*text);
    if (journal.uninstalling) {
        return finish_uninstall(stores, journal.earlier, journal.retire_aside, {});
    }
    if (journal.installing) {
        return in_place(stores, journal) || committed(stores, journal)
                   ? finish_install(stores, journal)
                   : undo_install(stores, journal, files_done);
    }
    if (!remove_staging(stores, journal)) {
        return {files_unfinished, journal.staging};
    }
    return finished(stores, {files_done, L""});
}

FilesOutcome make_staging(Stores& stores, const std::wstring& folder)
{
    if (stores.files.exists(stores.journal)) {
        return {files_unfinished, stores.journal};
    }
    for (int n = 1; n <= 9; ++n) {
        const std::wstring staging = folder + L"~setup" + (n == 1 ? L"" : std::to_wstring(n));
        if (stores.files.exists(staging)) {
            continue;
        }
        if (!stores.files.append_text(stores.journal, staging_block(staging))) {
            remove_journal(stores);
            return {files_undone, L""};
        }
        if (stores.files.make_folder(staging)) {
            const std::optional<std::string> identity = stores.files.folder_identity(staging);
            if (!identity ||
                !stores.files.append_text(stores.journal, staging_made_block(*identity))) {
                return {files_undone, L""};
            }
            return {files_done, staging};
        }
        // Another process's, made just now: not ours to remove.
        if (!remove_journal(stores)) {
            return {files_unfinished, stores.journal};
        }
    }
    return {files_no_staging, folder};
}

FilesOutcome install(Stores& stores, const std::wstring& folder, const Entry& shown,
                     const std::wstring& payload)
{
    FileStore& files = stores.files;
    const std::optional<std::wstring> text = files.read_text(stores.journal);
    Journal journal = parse_journal(text.value_or(L""));
    const std::wstring staging = journal.staging;
    const std::optional<std::vector<RecordedFile>> shipped = parse_record(payload);
    if (!text || journal.installing || journal.uninstalling || !shipped ||
        !is_our_staging(stores, journal)) {
        return {files_foreign_staging, staging};
    }
    const Entry earlier = earlier_install(stores, folder);
    const bool same = !earlier.folder.empty() && earlier.folder == folder;
    std::vector<std::wstring> staged = files.names(staging);
    std::sort(staged.begin(), staged.end());
    // Hashed before anything moves, while a failure can still change
    // nothing; a rename leaves the bytes as they are.
    const FilesOutcome installed = record(files, staging, staged);
    if (installed.status != files_done) {
        return installed;
    }
    const std::wstring unlike = unlike_payload(*parse_record(installed.text), *shipped);
    if (!unlike.empty()) {
        return {files_foreign_staging, inside(staging, unlike)};
    }
    const FilesOutcome refusal =
        swap_refusal(files, folder, staged, same ? earlier.files : std::wstring());
    if (refusal.status != files_done) {
        return refusal;
    }
    const std::optional<std::string> word = stores.path.add_word(folder);
    if (!word) {
        return {files_undone, L""};
    }
    journal.installing = true;
    journal.folder = folder;
    journal.aside = fresh_aside(files, staging);
    journal.new_folder = !files.exists(folder);
    journal.path_word = std::wstring(word->begin(), word->end());
    journal.earlier = earlier;
    journal.retire_aside =
        same || earlier.folder.empty() ? std::wstring() : fresh_aside(files, earlier.folder);
    journal.entry = shown;
    journal.entry.folder = folder;
    journal.entry.files = installed.text;
    // A reinstall into the same folder finds it on PATH because the earlier
    // install put it there, so that install's record stands. A value that
    // an earlier install made stays one that countloop made.
    if (*word == "present" && same) {
        journal.entry.path_added = earlier.path_added;
        journal.entry.path_created = earlier.path_created;
    } else {
        journal.entry.path_added = *word != "present";
        journal.entry.path_created =
            *word == "created" || (earlier.path_added && earlier.path_created);
    }
    if (!files.append_text(stores.journal, install_block(journal))) {
        return {files_undone, L""};
    }
    // Proven again once the journal is written, just before the first
    // change: another process may have put a link in its place since.
    if (!is_our_staging(stores, journal)) {
        return undo_install(stores, journal, files_foreign_staging);
    }
    if (!stores.path.edit(L"add", folder) || !swapped(stores, journal, staged)) {
        return undo_install(stores, journal, files_undone);
    }
    if (!stores.entry.write(journal.entry)) {
        return undo_install(stores, journal, files_undone);
    }
    // A journal that cannot say so still has the entry to show it.
    stores.files.append_text(stores.journal, committed_block());
    return finish_install(stores, journal);
}

FilesOutcome uninstall(Stores& stores, const std::wstring& folder,
                       const std::vector<std::wstring>& leave)
{
    const Entry earlier = recorded_entry(stores, folder);
    if (earlier.folder.empty() || earlier.folder != folder) {
        return {files_refused, folder};
    }
    const std::wstring aside = fresh_aside(stores.files, folder);
    if (!stores.files.append_text(stores.journal, uninstall_block(earlier, aside))) {
        remove_journal(stores);
        return {files_undone, L""};
    }
    // A retire that fails undoes itself, and then the uninstall is over:
    // nothing is left for a later run to finish.
    const FilesOutcome retired = retire(stores.files, folder, earlier.files, leave, aside);
    if (retired.status != files_done) {
        return finished(stores, {files_undone, L""});
    }
    const FilesOutcome rest = finish_uninstall(stores, earlier, aside, leave);
    return rest.status == files_done ? retired : rest;
}
