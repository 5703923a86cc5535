// The installer's helper: puts a folder on the user's PATH, or takes it off
// again, leaving every other byte of the value as it was, and tells folders
// apart as the system does. NSIS's own strings hold 1,024 characters, too few
// for the PATHs that developers have, and NSIS compares folders as text.
//
//     user-path add FOLDER
//     user-path remove FOLDER
//     user-path remove-created FOLDER
//     user-path folder ASKED EARLIER
//     user-path same-folder A B
//
// remove-created is for a value that adding made: it goes once nothing else
// is in it. On standard output, one word says what was done (see
// path_edit.h); `folder` gives the folder to install into (install_folder.h)
// or why there is none, and `same-folder` says "same" or "other". The
// output is UTF-16 after a byte-order mark, by which nsExec knows it. Exits
// 0 when the value is as asked, 1 when the registry refuses or cannot be
// read, changing nothing, 2 on a wrong command line, and 3 for a folder
// refused.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "folder_identity.h"
#include "install_folder.h"
#include "path_edit.h"

namespace {

const wchar_t* const environment_key = L"Environment";
const wchar_t* const path_value = L"Path";

struct Value {
    bool read = false;
    DWORD type = REG_EXPAND_SZ;
    std::optional<std::wstring> text;
};

// Only a value that is not there counts as no PATH: any other failure, such
// as another program growing the value between the two calls, must stop the
// helper rather than have it write our folder alone over the user's PATH.
Value read_path(HKEY key)
{
    Value value;
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(key, path_value, nullptr, &value.type, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        value.read = true;
        value.type = REG_EXPAND_SZ;
        return value;
    }
    if (status != ERROR_SUCCESS || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) {
        return value;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, path_value, nullptr, &value.type,
                              reinterpret_cast<BYTE*>(&text[0]), &bytes);
    if (status != ERROR_SUCCESS) {
        return value;
    }
    // The stored text may or may not end in its terminator; what follows the
    // first one is not part of it.
    text.resize(std::wcslen(text.c_str()));
    value.read = true;
    value.text = text;
    return value;
}

bool apply(HKEY key, DWORD type, const PathEdit& edit)
{
    switch (edit.change) {
    case PathEdit::Change::none:
        return true;
    case PathEdit::Change::delete_value:
        return RegDeleteValueW(key, path_value) == ERROR_SUCCESS;
    case PathEdit::Change::write:
        break;
    }
    const auto bytes = static_cast<DWORD>((edit.value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, path_value, 0, type,
                          reinterpret_cast<const BYTE*>(edit.value.c_str()),
                          bytes) == ERROR_SUCCESS;
}

void say(const std::wstring& text)
{
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring marked = L"\xFEFF" + text;
    std::fwrite(marked.data(), sizeof(wchar_t), marked.size(), stdout);
}

int edit_path(const std::wstring& action, const std::wstring& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, environment_key, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    const Value value = read_path(key);
    bool done = false;
    PathEdit edit;
    if (value.read) {
        const EntryNames names(folder);
        edit = action == L"add"
                   ? add_folder(value.text, folder, names)
                   : remove_folder(value.text, folder, names, action == L"remove-created");
        done = apply(key, value.type, edit);
    }
    RegCloseKey(key);
    if (!done) {
        return 1;
    }
    const std::string word = edit.word;
    say(std::wstring(word.begin(), word.end()));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring action = argc > 1 ? argv[1] : L"";
    if (argc == 3 && (action == L"add" || action == L"remove" || action == L"remove-created") &&
        full_name(argv[2])) {
        return edit_path(action, argv[2]);
    }
    if (argc == 4 && action == L"folder") {
        const InstallFolder chosen = install_folder(argv[2], argv[3]);
        say(chosen.folder.empty() ? chosen.refusal : chosen.folder);
        return chosen.folder.empty() ? 3 : 0;
    }
    if (argc == 4 && action == L"same-folder") {
        say(same_folder(argv[2], argv[3]) ? L"same" : L"other");
        return 0;
    }
    return 2;
}
