// Hands PATHs to the installer helper's edits, apart from the registry, so
// that a table and a property test can show what each does to the value's
// every byte, with the system's own rules for folders.
//
//     path_edit_driver < REQUESTS
//
// Each request is three fields, each ended by a NUL: the action (add,
// remove or remove-created), the folder, and "=" and the value, or "-" where
// there is no value; all UTF-8. Standard output gets, for each, the edit's
// word and the value after it in the same form. Many requests to one process
// keep thousands of cases quick under Wine.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "packaging/windows/folder_identity.h"
#include "packaging/windows/path_edit.h"

namespace {

std::wstring from_utf8(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], static_cast<int>(wide.size()));
    return wide;
}

std::string to_utf8(const std::wstring& wide)
{
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    std::string text(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size,
                                                                  nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], static_cast<int>(text.size()),
                        nullptr, nullptr);
    return text;
}

// The value field of a request or an answer.
std::string value_field(const std::optional<std::wstring>& value)
{
    return value ? "=" + to_utf8(*value) : "-";
}

bool answer(const std::string& action, const std::string& folder_text, const std::string& value)
{
    const std::wstring folder = from_utf8(folder_text);
    std::optional<std::wstring> path;
    if (value != "-") {
        path = from_utf8(value.substr(1));
    }
    const EntryNames names(folder);
    PathEdit edit;
    if (action == "add") {
        edit = add_folder(path, folder, names);
    } else if (action == "remove" || action == "remove-created") {
        edit = remove_folder(path, folder, names, action == "remove-created");
    } else {
        return false;
    }
    std::optional<std::wstring> after;
    if (edit.change == PathEdit::Change::write || (edit.change == PathEdit::Change::none && path)) {
        after = edit.value;
    }
    std::cout << edit.word << '\0' << value_field(after) << '\0';
    return true;
}

} // namespace

int main()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end = input.find('\0'); end != std::string::npos;
         end = input.find('\0', start)) {
        fields.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    if (start != input.size() || fields.size() % 3 != 0) {
        return 2;
    }
    for (std::size_t n = 0; n < fields.size(); n += 3) {
        if (!answer(fields[n], fields[n + 1], fields[n + 2])) {
            return 2;
        }
    }
    return std::cout.flush() ? 0 : 1;
}
