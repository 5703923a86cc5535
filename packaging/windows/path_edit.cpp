#include "path_edit.h"

namespace {

struct Span {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The last entry of PATH that MATCHES, with the separator that adding put
// before it (or, for the first entry, the one after it).
template <typename Match>
std::optional<Span> find_last_entry(std::wstring_view path, const Match& matches)
{
    std::optional<Span> found;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring_view::npos) {
            end = path.size();
        }
        if (matches(path.substr(start, end - start))) {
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

PathEdit add_folder(const std::optional<std::wstring>& path, std::wstring_view folder,
                    const NamesFolder& names)
{
    if (!path) {
        return {PathEdit::Change::write, std::wstring(folder), "created"};
    }
    if (find_last_entry(*path, names)) {
        return {PathEdit::Change::none, *path, "present"};
    }
    if (path->find(L'\0') != std::wstring::npos) {
        return {PathEdit::Change::refuse, *path, "nul-inside"};
    }
    // A separator of our own whatever the value ends in, so that taking it
    // off gives back exactly the value there was.
    std::wstring value = path->empty() ? std::wstring(folder) : *path + L";" + std::wstring(folder);
    return {PathEdit::Change::write, value, "added"};
}

PathEdit remove_folder(const std::optional<std::wstring>& path, std::wstring_view folder,
                       const NamesFolder& names, bool created)
{
    if (!path) {
        return {PathEdit::Change::none, L"", "missing"};
    }
    // The user may have named the folder again in a spelling of their own,
    // which is theirs to keep.
    std::optional<Span> entry = find_last_entry(
        *path, [folder](std::wstring_view candidate) { return candidate == folder; });
    if (!entry) {
        entry = find_last_entry(*path, names);
    }
    if (!entry) {
        return {PathEdit::Change::none, *path, "missing"};
    }
    std::wstring value = *path;
    value.erase(entry->start, entry->length);
    if (created && value.empty()) {
        return {PathEdit::Change::delete_value, L"", "deleted"};
    }
    return {PathEdit::Change::write, value, "removed"};
}
