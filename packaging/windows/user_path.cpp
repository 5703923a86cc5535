// The installer's helper: puts a folder on the user's PATH, or takes it off
// again, leaving every other byte of the value as it was. NSIS's own strings
// hold 1,024 characters, too few for the PATHs that developers have.
//
//     user-path add FOLDER
//     user-path remove FOLDER
//
// Exits 0 when the value is as asked, 1 when the registry refuses, 2 on a
// wrong command line.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

const wchar_t* const environment_key = L"Environment";
const wchar_t* const path_value = L"Path";

struct Value {
    bool exists = false;
    DWORD type = REG_EXPAND_SZ;
    std::wstring text;
};

Value read_path(HKEY key)
{
    Value value;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, path_value, nullptr, &value.type, nullptr, &bytes) != ERROR_SUCCESS) {
        return value;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, path_value, nullptr, &value.type, reinterpret_cast<BYTE*>(&text[0]),
                         &bytes) != ERROR_SUCCESS) {
        return value;
    }
    // The stored text may or may not end in its terminator; what follows the
    // first one is not part of it.
    text.resize(std::wcslen(text.c_str()));
    value.exists = true;
    value.text = text;
    return value;
}

bool write_path(HKEY key, const Value& value)
{
    const auto bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, path_value, 0, value.type,
                          reinterpret_cast<const BYTE*>(value.text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool same_folder(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Where FOLDER is one of the entries of PATH, and how long it is with the
// separator that goes with it; npos when it is none of them.
std::size_t find_entry(const std::wstring& path, const std::wstring& folder, std::size_t& length)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        if (same_folder(path.substr(start, end - start), folder)) {
            // The separator before it, which adding put there, goes with it;
            // for the first entry, the one after it.
            if (start > 0) {
                length = end - start + 1;
                return start - 1;
            }
            length = end < path.size() ? end + 1 : end;
            return 0;
        }
        start = end + 1;
    }
    return std::wstring::npos;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0)) {
        return 2;
    }
    const bool add = std::wcscmp(argv[1], L"add") == 0;
    const std::wstring folder = argv[2];

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, environment_key, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    Value value = read_path(key);
    std::size_t length = 0;
    const std::size_t at = find_entry(value.text, folder, length);
    bool done = true;
    if (add && at == std::wstring::npos) {
        // Appended with a separator of its own whatever the value ends in, so
        // that taking it off gives back exactly the value there was.
        value.text = value.exists && !value.text.empty() ? value.text + L";" + folder : folder;
        done = write_path(key, value);
    } else if (!add && at != std::wstring::npos) {
        value.text.erase(at, length);
        // A value that held only our folder was most likely made for it.
        done = value.text.empty() ? RegDeleteValueW(key, path_value) == ERROR_SUCCESS
                                  : write_path(key, value);
    }
    RegCloseKey(key);
    return done ? 0 : 1;
}
