/*
 * Puts staged files in place of an install's, or removes an install, by renames that can be taken
 * back. A record, text pairing each name with its hash, tells which files are ours: record()
 * writes it, parse_record() reads it, and matches() holds a file against it. Both swap() and
 * retire() move the old files to an aside folder through Moves, which undoes its renames when one
 * fails; the files set aside are deleted once the renames have all succeeded. No state is kept
 * here between calls: it is all in the FileStore and the caller's record.
 */
#include "install_files.h"

#include <algorithm>
#include <utility>

namespace {

// 64 digits are a SHA-256 in hex. Upper case is refused, since matches() compares the text exactly
// and the store gives lower case.
bool is_hex(const std::wstring& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
           });
}

// A name directly in a folder, which the record's separators cannot be part
// of.
bool is_plain_name(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:|") == std::wstring::npos;
}

std::wstring joined(const std::vector<std::wstring>& parts)
{
    std::wstring text;
    for (std::size_t n = 0; n < parts.size(); ++n) {
        text += (n == 0 ? L"" : L"|") + parts[n];
    }
    return text;
}

std::vector<RecordedFile> entries_of(const std::wstring& record)
{
    // A record that does not parse counts as empty, so no file passes for ours: retire() then
    // deletes none, and swap_refusal() refuses a staged name that is already in the folder.
    return parse_record(record).value_or(std::vector<RecordedFile>{});
}

// Names compare exactly, letter case included. The pointer is into ENTRIES, so it holds only while
// that vector lives unchanged.
const RecordedFile* find(const std::vector<RecordedFile>& entries, const std::wstring& name)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const RecordedFile& entry) { return entry.name == name; });
    return found == entries.end() ? nullptr : &*found;
}

// Renames made so far, so that a failure can put every file back.
class Moves {
  public:
    explicit Moves(FileStore& store) : store_(store)
    {
    }

    bool move(const std::wstring& from, const std::wstring& to)
    {
        if (!store_.rename(from, to)) {
            return false;
        }
        // Noted only after the rename worked, so that undo() never moves a file that did not move.
        done_.emplace_back(from, to);
        return true;
    }

    // Every rename undone, the last first, and ASIDE removed; the places of
    // what could not be put back, empty when all was.
    std::vector<std::wstring> undo(const std::wstring& aside)
    {
        std::vector<std::wstring> stranded;
        // The order matters because a rename fails where its target exists. When swap() has moved
        // the old a.exe aside and the new one in, the new one must go back to staging before the
        // old one can return. A rename that fails here does not stop the rest.
        for (auto move = done_.rbegin(); move != done_.rend(); ++move) {
            if (!store_.rename(move->second, move->first)) {
                stranded.push_back(move->second);
            }
        }
        done_.clear();
        // Only an empty folder can go, so a file stranded in ASIDE gets the folder listed as well.
        if (!store_.remove_folder(aside)) {
            stranded.push_back(aside);
        }
        return stranded;
    }

    FilesOutcome failed(const std::wstring& aside)
    {
        const std::vector<std::wstring> stranded = undo(aside);
        return {stranded.empty() ? files_undone : files_stranded, joined(stranded)};
    }

  private:
    FileStore& store_;
    std::vector<std::pair<std::wstring, std::wstring>> done_;
};

// Tidying after the change is whole: what cannot be removed stays, and the
// install stands.
void remove_aside(FileStore& store, const std::wstring& aside,
                  const std::vector<std::wstring>& names)
{
    for (const std::wstring& name : names) {
        store.remove_file(inside(aside, name));
    }
    store.remove_folder(aside);
}

} // namespace

std::wstring inside(const std::wstring& folder, const std::wstring& name)
{
    return folder + L"\\" + name;
}

// A file that is missing or cannot be read does not match, and so is not taken for ours.
bool matches(FileStore& store, const std::wstring& path, const std::string& hash)
{
    const std::optional<std::string> actual = store.sha256(path);
    return actual && *actual == hash;
}

std::wstring fresh_aside(FileStore& store, const std::wstring& base)
{
    std::wstring aside = base + L"~old";
    // For a base X this tries X~old, X~old2, X~old3 and so on. The name is only found, not
    // claimed: the caller still has to make the folder, which can fail.
    for (int n = 2; store.exists(aside); ++n) {
        aside = base + L"~old" + std::to_wstring(n);
    }
    return aside;
}

FilesOutcome swap_refusal(FileStore& store, const std::wstring& folder,
                          const std::vector<std::wstring>& staged, const std::wstring& earlier)
{
    const std::vector<RecordedFile> entries = entries_of(earlier);
    for (const RecordedFile& entry : entries) {
        const std::wstring path = inside(folder, entry.name);
        // A recorded file that is gone is no obstacle; one whose bytes have changed is, as the
        // swap would take it away.
        if (store.exists(path) && !matches(store, path, entry.hash)) {
            return {files_refused, entry.name};
        }
    }
    // A recorded file there has just been found to be ours as installed.
    for (const std::wstring& name : staged) {
        if (store.exists(inside(folder, name)) && !find(entries, name)) {
            return {files_refused, name};
        }
    }
    return {files_done, L""};
}

std::optional<std::vector<RecordedFile>> parse_record(const std::wstring& text)
{
    std::vector<RecordedFile> entries;
    if (text.empty()) {
        return entries;
    }
    std::size_t start = 0;
    while (true) {
        // With no further separator, find gives npos, which min turns into the end of the text, so
        // the last item is cut like the others.
        const std::size_t end = std::min(text.find(L'|', start), text.size());
        const std::wstring item = text.substr(start, end - start);
        const std::size_t colon = item.find(L':');
        if (colon == std::wstring::npos) {
            return std::nullopt;
        }
        RecordedFile entry{item.substr(0, colon), {}};
        const std::wstring hex = item.substr(colon + 1);
        // A name listed twice is refused, as its two hashes could disagree. A separator at the end
        // fails above, since the empty item after it has no colon.
        if (!is_plain_name(entry.name) || !is_hex(hex) || find(entries, entry.name)) {
            return std::nullopt;
        }
        entry.hash.assign(hex.begin(), hex.end());
        entries.push_back(std::move(entry));
        if (end == text.size()) {
            return entries;
        }
        start = end + 1;
    }
}

FilesOutcome record(FileStore& store, const std::wstring& folder,
                    const std::vector<std::wstring>& names)
{
    std::vector<std::wstring> items;
    for (const std::wstring& name : names) {
        if (!is_plain_name(name) || std::count(names.begin(), names.end(), name) != 1) {
            return {files_bad_name, name};
        }
        const std::optional<std::string> hash = store.sha256(inside(folder, name));
        if (!hash) {
            return {files_unreadable, name};
        }
        items.push_back(name + L":" + std::wstring(hash->begin(), hash->end()));
    }
    return {files_done, joined(items)};
}

bool recorded(FileStore& store, const std::wstring& folder, const std::wstring& record)
{
    const std::optional<std::vector<RecordedFile>> entries = parse_record(record);
    if (!entries) {
        return false;
    }
    const RecordedFile* uninstaller = find(*entries, L"uninstall.exe");
    const std::wstring path = inside(folder, L"uninstall.exe");
    return uninstaller && store.is_folder(folder) && store.exists(path) && !store.is_folder(path) &&
           matches(store, path, uninstaller->hash);
}

FilesOutcome swap(FileStore& store, const std::wstring& staging, const std::wstring& folder,
                  const std::wstring& earlier)
{
    std::vector<std::wstring> staged = store.names(staging);
    // Sorted, so that the record does not depend on the order in which the store lists names.
    std::sort(staged.begin(), staged.end());
    // Hashed before anything moves, while a failure can still change
    // nothing; a rename leaves the bytes as they are.
    const FilesOutcome installed = record(store, staging, staged);
    if (installed.status != files_done) {
        return installed;
    }
    // With no folder there, nothing can be overwritten, and a single rename brings all the files
    // in at once.
    if (!store.exists(folder)) {
        if (!store.rename(staging, folder)) {
            return {files_undone, L""};
        }
        return installed;
    }
    // Checked before the aside folder is made, so a refusal leaves both folders as they were.
    const FilesOutcome refusal = swap_refusal(store, folder, staged, earlier);
    if (refusal.status != files_done) {
        return refusal;
    }
    const std::vector<RecordedFile> entries = entries_of(earlier);
    const std::wstring aside = fresh_aside(store, staging);
    if (!store.make_folder(aside)) {
        return {files_undone, L""};
    }
    Moves moves(store);
    std::vector<std::wstring> set_aside;
    // Every recorded file leaves, even one the new install no longer has; this also frees the
    // names that the staged files need below.
    for (const RecordedFile& entry : entries) {
        if (!store.exists(inside(folder, entry.name))) {
            continue;
        }
        if (!moves.move(inside(folder, entry.name), inside(aside, entry.name))) {
            return moves.failed(aside);
        }
        set_aside.push_back(entry.name);
    }
    for (const std::wstring& name : staged) {
        if (!moves.move(inside(staging, name), inside(folder, name))) {
            return moves.failed(aside);
        }
    }
    remove_aside(store, aside, set_aside);
    store.remove_folder(staging);
    return installed;
}

FilesOutcome retire(FileStore& store, const std::wstring& folder, const std::wstring& record,
                    const std::vector<std::wstring>& leave)
{
    return retire(store, folder, record, leave, fresh_aside(store, folder));
}

FilesOutcome retire(FileStore& store, const std::wstring& folder, const std::wstring& record,
                    const std::vector<std::wstring>& leave, const std::wstring& aside)
{
    // A retire stopped midway leaves its files here. Those with the recorded bytes go; any other
    // stays and keeps the folder from being removed, which ends this call before FOLDER is
    // touched.
    if (store.is_folder(aside)) {
        for (const RecordedFile& entry : entries_of(record)) {
            const std::wstring path = inside(aside, entry.name);
            if (matches(store, path, entry.hash)) {
                store.remove_file(path);
            }
        }
        if (!store.remove_folder(aside)) {
            return {files_undone, L""};
        }
    }
    // Files with changed bytes go to kept and are reported; those in LEAVE, or already gone, are
    // in neither list.
    std::vector<std::wstring> kept;
    std::vector<std::wstring> ours;
    for (const RecordedFile& entry : entries_of(record)) {
        const std::wstring path = inside(folder, entry.name);
        if (std::find(leave.begin(), leave.end(), entry.name) != leave.end() ||
            !store.exists(path)) {
            continue;
        }
        (matches(store, path, entry.hash) ? ours : kept).push_back(entry.name);
    }
    if (!ours.empty()) {
        if (!store.make_folder(aside)) {
            return {files_undone, L""};
        }
        // All of them are moved before any is deleted, so a file that cannot be moved, one in use
        // for example, brings the others back.
        Moves moves(store);
        for (const std::wstring& name : ours) {
            if (!moves.move(inside(folder, name), inside(aside, name))) {
                return moves.failed(aside);
            }
        }
        remove_aside(store, aside, ours);
    }
    // Anything still inside, such as a kept file or one named in LEAVE, keeps the folder.
    if (store.is_folder(folder) && store.names(folder).empty()) {
        store.remove_folder(folder);
    }
    return {files_done, joined(kept)};
}
