// Hands a PATH to the installer helper's edits, apart from the registry, so
// that a table can show what each does to the value's every byte.
//
//     path_edit_driver add|remove|remove-created < FOLDER LF [VALUE]
//
// Standard input holds the folder, then the value after the first line feed,
// or no line feed where there is no value; all UTF-8. Standard output gets
// the edit's word, then a line feed and the value after the edit, if there
// still is one.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string action = argv[1];
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};

    const std::size_t line_end = input.find('\n');
    const std::wstring folder = from_utf8(input.substr(0, line_end));
    std::optional<std::wstring> path;
    if (line_end != std::string::npos) {
        path = from_utf8(input.substr(line_end + 1));
    }

    PathEdit edit;
    if (action == "add") {
        edit = add_folder(path, folder);
    } else if (action == "remove" || action == "remove-created") {
        edit = remove_folder(path, folder, action == "remove-created");
    } else {
        return 2;
    }

    std::cout << edit.word;
    const bool value_left =
        edit.change == PathEdit::Change::write || (edit.change == PathEdit::Change::none && path);
    if (value_left) {
        std::cout << '\n' << to_utf8(edit.value);
    }
    return std::cout.flush() ? 0 : 1;
}
