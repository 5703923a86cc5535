#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "folder_identity.h"

#include <algorithm>
#include <cwctype>

namespace {

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A drive letter and a separator, or two separators and a share; never the
// \\?\ and \\.\ spaces, which bypass the rules the rest of this relies on.
bool is_full_path(std::wstring_view name)
{
    if (name.size() >= 3 && std::iswalpha(name[0]) && name[1] == L':' && is_separator(name[2])) {
        return true;
    }
    return name.size() >= 3 && is_separator(name[0]) && is_separator(name[1]) && name[2] != L'?' &&
           name[2] != L'.' && !is_separator(name[2]);
}

// For the calls that give the size they need, terminator included, when the
// buffer is too small, and the length they wrote when it was not.
std::optional<std::wstring> call_for_text(DWORD (*call)(const wchar_t*, wchar_t*, DWORD),
                                          const std::wstring& name)
{
    DWORD size = call(name.c_str(), nullptr, 0);
    while (size != 0) {
        std::wstring text(size, L'\0');
        const DWORD written = call(name.c_str(), &text[0], size);
        if (written < size) {
            text.resize(written);
            return text;
        }
        // The name grew between the two calls.
        size = written;
    }
    return std::nullopt;
}

DWORD full_path_name(const wchar_t* name, wchar_t* text, DWORD size)
{
    return GetFullPathNameW(name, size, text, nullptr);
}

DWORD long_path_name(const wchar_t* name, wchar_t* text, DWORD size)
{
    return GetLongPathNameW(name, text, size);
}

// A variable that is not set stays as it is written, as in the PATH the
// system builds.
std::wstring expanded(const std::wstring& text)
{
    DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    while (size != 0) {
        std::wstring out(size, L'\0');
        // This call's count includes the terminator.
        const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), &out[0], size);
        if (needed == 0) {
            break;
        }
        if (needed <= size) {
            out.resize(needed - 1);
            return out;
        }
        size = needed;
    }
    return text;
}

// A folder not made yet has no long name of its own, so the part that exists
// is made long and the rest kept as it is. Only a name with a tilde can be a
// short name the system made, and the call reads every folder on the way,
// which a PATH of a thousand entries would pay for each.
std::wstring long_name(const std::wstring& full)
{
    if (full.find(L'~') == std::wstring::npos) {
        return full;
    }
    const std::size_t root = root_of(full).size();
    std::size_t end = full.size();
    while (end > root) {
        if (const auto head = call_for_text(long_path_name, full.substr(0, end))) {
            return *head + full.substr(end);
        }
        end = full.rfind(L'\\', end - 1);
        if (end == std::wstring::npos || end < root) {
            break;
        }
    }
    return full;
}

std::optional<FileId> file_id(const std::wstring& name)
{
    // No access asked for: only the file's identity is read, which a folder
    // the user cannot list still gives.
    HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != FALSE;
    CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    return FileId{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                  information.nFileIndexLow};
}

// Ordinal, with the system's own table of upper case: what NTFS uses to
// match names, whatever the user's locale.
bool same_text(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The same full, long name, letter case aside, or the same file.
bool same_full_folder(const std::wstring& a, const std::wstring& b,
                      const std::optional<FileId>& b_file)
{
    if (same_text(a, b)) {
        return true;
    }
    if (!b_file) {
        return false;
    }
    const std::optional<FileId> a_file = file_id(a);
    return a_file && *a_file == *b_file;
}

} // namespace

std::wstring_view root_of(std::wstring_view full)
{
    if (full.size() >= 2 && full[1] == L':') {
        return full.substr(0, 3);
    }
    // \\server\share\: the separator after the share ends it.
    std::size_t end = 2;
    for (int part = 0; part < 2 && end != std::wstring_view::npos; ++part) {
        end = full.find(L'\\', end + 1);
    }
    return end == std::wstring_view::npos ? full : full.substr(0, end + 1);
}

std::optional<std::wstring> full_name(std::wstring_view name)
{
    if (!is_full_path(name)) {
        return std::nullopt;
    }
    // Makes "." and ".." go, and trailing dots and spaces, as the file system
    // would, and separators backslashes.
    std::optional<std::wstring> full = call_for_text(full_path_name, std::wstring(name));
    if (!full) {
        return std::nullopt;
    }
    std::wstring long_full = long_name(*full);
    while (long_full.size() > root_of(long_full).size() && long_full.back() == L'\\') {
        long_full.pop_back();
    }
    return long_full;
}

bool same_folder(std::wstring_view a, std::wstring_view b)
{
    const std::optional<std::wstring> first = full_name(a);
    const std::optional<std::wstring> second = full_name(b);
    return first && second && same_full_folder(*first, *second, file_id(*second));
}

EntryNames::EntryNames(std::wstring_view folder) : folder_(full_name(folder))
{
    if (folder_) {
        folder_file_ = file_id(*folder_);
    }
}

bool EntryNames::operator()(std::wstring_view entry) const
{
    if (!folder_ || entry.empty()) {
        return false;
    }
    std::wstring text = expanded(std::wstring(entry));
    // cmd and CreateProcess read past quotes in an entry.
    text.erase(std::remove(text.begin(), text.end(), L'"'), text.end());
    const std::optional<std::wstring> full = full_name(text);
    return full && same_full_folder(*full, *folder_, folder_file_);
}
