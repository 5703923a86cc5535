#include "path_edit.h"

namespace {

// An entry may end in a backslash and still name the same folder; a drive's
// root keeps its own.
std::wstring_view without_trailing_backslashes(std::wstring_view entry)
{
    while (entry.size() > 3 && entry.back() == L'\\') {
        entry.remove_suffix(1);
    }
    return entry;
}

bool names(std::wstring_view entry, std::wstring_view folder)
{
    return same_name(without_trailing_backslashes(entry), without_trailing_backslashes(folder));
}

struct Span {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The last entry of PATH that names FOLDER, with the separator that adding
// put before it (or, for the first entry, the one after it).
std::optional<Span> find_last_entry(std::wstring_view path, std::wstring_view folder)
{
    std::optional<Span> found;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring_view::npos) {
            end = path.size();
        }
        if (names(path.substr(start, end - start), folder)) {
            if (start > 0) {
                found = Span{start - 1, end - start + 1};
            } else {
                found = Span{0, end < path.size() ? end + 1 : end};
            }
        }
        start = end + 1;
    }
    return found;
}

} // namespace

PathEdit add_folder(const std::optional<std::wstring>& path, std::wstring_view folder)
{
    if (!path) {
        return {PathEdit::Change::write, std::wstring(folder), "created"};
    }
    if (find_last_entry(*path, folder)) {
        return {PathEdit::Change::none, *path, "present"};
    }
    // A separator of our own whatever the value ends in, so that taking it
    // off gives back exactly the value there was.
    std::wstring value = path->empty() ? std::wstring(folder) : *path + L";" + std::wstring(folder);
    return {PathEdit::Change::write, value, "added"};
}

PathEdit remove_folder(const std::optional<std::wstring>& path, std::wstring_view folder,
                       bool created)
{
    const std::optional<Span> entry = path ? find_last_entry(*path, folder) : std::nullopt;
    if (!entry) {
        return {PathEdit::Change::none, path.value_or(L""), "missing"};
    }
    std::wstring value = *path;
    value.erase(entry->start, entry->length);
    if (created && value.empty()) {
        return {PathEdit::Change::delete_value, L"", "deleted"};
    }
    return {PathEdit::Change::write, value, "removed"};
}
