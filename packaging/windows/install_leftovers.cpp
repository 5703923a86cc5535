/*
 * Deletes the set-aside and staging folders that stopped runs leave beside an install folder.
 * Candidate names are built by number, not searched for, and each folder is checked in full before
 * anything in it goes. Failures are not reported.
 */
#include "install_leftovers.h"

#include <algorithm>

namespace {

std::wstring numbered(const std::wstring& base, const wchar_t* suffix, int n)
{
    // Must name folders as make_staging() does: 1 gives ~setup, 2 gives ~setup2.
    return base + suffix + (n == 1 ? std::wstring() : std::to_wstring(n));
}

// Whether NAME in FOLDER is a file of one of RECORDS, with its bytes.
bool proven_ours(FileStore& files, const std::wstring& folder, const std::wstring& name,
                 const std::vector<std::wstring>& records)
{
    // A record that does not parse counts as empty and proves nothing.
    const std::wstring path = inside(folder, name);
    return std::any_of(records.begin(), records.end(), [&](const std::wstring& record) {
        const std::vector<RecordedFile> entries =
            parse_record(record).value_or(std::vector<RecordedFile>{});
        return std::any_of(entries.begin(), entries.end(), [&](const RecordedFile& file) {
            return file.name == name && matches(files, path, file.hash);
        });
    });
}

void clear_one(FileStore& files, const std::wstring& leftover,
               const std::vector<std::wstring>& records)
{
    // A link or other reparse point has no identity of a folder's own.
    if (!files.folder_identity(leftover)) {
        return;
    }
    const std::vector<std::wstring> names = files.names(leftover);
    for (const std::wstring& name : names) {
        if (!proven_ours(files, leftover, name, records)) {
            // One unproven file keeps the whole folder, so all names are checked before the first
            // removal. An empty folder passes.
            return;
        }
    }
    for (const std::wstring& name : names) {
        files.remove_file(inside(leftover, name));
    }
    files.remove_folder(leftover);
}

} // namespace

void clear_leftovers(FileStore& files, const std::wstring& folder,
                     const std::vector<std::wstring>& records)
{
    std::vector<std::wstring> bases = {folder};
    for (int n = 1; n <= 9; ++n) {
        bases.push_back(numbered(folder, L"~setup", n));
    }
    for (const std::wstring& base : bases) {
        for (int n = 1; n <= 9; ++n) {
            clear_one(files, numbered(base, L"~old", n), records);
        }
        // The install folder itself holds recorded files and could pass the check, so it must be
        // skipped.
        if (base != folder) {
            clear_one(files, base, records);
        }
    }
}
