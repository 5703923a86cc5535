// Hands PATHs and folder names to the installer helper's edits and choices,
// apart from the registry, so that a table and a property test can show what
// each does to the value's every byte, with the system's own rules for
// folders.
//
//     path_edit_driver < REQUESTS
//
// Each request is three fields, each ended by a NUL: the action, a folder,
// and "=" and a value, or "-" where there is none; all UTF-8. Standard
// output gets, for each, a word and a value in the same form. The actions:
//
//     add, remove, remove-created    the edit of the value: its word, and
//                                    the value after
//     ACTION TYPE [refusing]         the same through a Path value of that
//                                    type (REG_SZ or REG_EXPAND_SZ) whose
//                                    writes may fail: the word or
//                                    "refused", and TYPE=VALUE after
//     same-folder                    "same" or "other" for the folder and
//                                    the value's folder
//     folder                         "folder" or "refused", and the folder
//                                    an install asked for the folder goes
//                                    into, the value an earlier install's,
//                                    or why not
//     recorded                       "recorded" and the folder, or "none"
//
// A NUL inside a value, which would end its field, travels as U+2400 (the
// symbol for NUL) both ways. Many requests to one process keep thousands of
// cases quick under Wine.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "packaging/windows/folder_identity.h"
#include "packaging/windows/install_folder.h"
#include "packaging/windows/path_edit.h"
#include "packaging/windows/path_value.h"
#include "tests/utf8.h"

namespace {

const wchar_t nul_symbol = L'\x2400';

// TEXT with each of FROM as TO.
std::wstring replaced(std::wstring text, wchar_t from, wchar_t to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The value field of a request or an answer.
std::string value_field(const std::optional<std::wstring>& value)
{
    return value ? "=" + to_utf8(replaced(*value, L'\0', nul_symbol)) : "-";
}

// A Path value in memory, which may refuse every change.
class MemoryPath : public PathStore {
  public:
    MemoryPath(std::optional<std::wstring> text, bool expandable, bool refusing)
        : text_(std::move(text)), expandable_(expandable), refusing_(refusing)
    {
    }

    bool read(std::optional<std::wstring>& text, bool& expandable) override
    {
        text = text_;
        expandable = expandable_;
        return true;
    }

    bool write(const std::wstring& text, bool expandable) override
    {
        if (refusing_) {
            return false;
        }
        text_ = text;
        expandable_ = expandable;
        return true;
    }

    bool remove() override
    {
        if (refusing_) {
            return false;
        }
        text_.reset();
        return true;
    }

    std::string field() const
    {
        return text_ ? (expandable_ ? "REG_EXPAND_SZ=" : "REG_SZ=") +
                           to_utf8(replaced(*text_, L'\0', nul_symbol))
                     : "-";
    }

  private:
    std::optional<std::wstring> text_;
    bool expandable_;
    bool refusing_;
};

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

bool is_edit(const std::string& action)
{
    return action == "add" || action == "remove" || action == "remove-created";
}

bool answer(const std::string& request, const std::string& folder_text, const std::string& value)
{
    const std::wstring folder = from_utf8(folder_text);
    std::optional<std::wstring> path;
    if (value != "-") {
        path = replaced(from_utf8(value.substr(1)), nul_symbol, L'\0');
    }
    const std::vector<std::string> action = words(request);
    if (action.size() == 1 && is_edit(action[0])) {
        const EntryNames names(folder);
        const PathEdit edit =
            action[0] == "add" ? add_folder(path, folder, names)
                               : remove_folder(path, folder, names, action[0] == "remove-created");
        std::optional<std::wstring> after;
        if (edit.change == PathEdit::Change::write ||
            (edit.change != PathEdit::Change::delete_value && path)) {
            after = edit.value;
        }
        std::cout << edit.word << '\0' << value_field(after) << '\0';
        return true;
    }
    if ((action.size() == 2 || (action.size() == 3 && action[2] == "refusing")) &&
        is_edit(action[0]) && (action[1] == "REG_SZ" || action[1] == "REG_EXPAND_SZ")) {
        MemoryPath stored(path, action[1] == "REG_EXPAND_SZ", action.size() == 3);
        const std::optional<std::string> word =
            edit_stored_path(stored, from_utf8(action[0]), folder);
        std::cout << (word ? *word : "refused") << '\0' << stored.field() << '\0';
        return true;
    }
    if (request == "same-folder" && path) {
        std::cout << (same_folder(folder, *path) ? "same" : "other") << '\0' << "-" << '\0';
        return true;
    }
    if (request == "folder") {
        const InstallFolder chosen = install_folder(folder, path ? *path : L"");
        const bool refused = chosen.folder.empty();
        std::cout << (refused ? "refused" : "folder") << '\0'
                  << value_field(refused ? chosen.refusal : chosen.folder) << '\0';
        return true;
    }
    if (request == "recorded") {
        const std::wstring recorded = recorded_folder(folder);
        std::cout << (recorded.empty() ? "none" : "recorded") << '\0'
                  << (recorded.empty() ? "-" : value_field(recorded)) << '\0';
        return true;
    }
    return false;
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
