#include "setup_command.h"

#include <algorithm>

namespace {

const std::wstring_view not_last = L"/D= must be the last option, in capitals and without quotes.";

bool ends_word(std::wstring_view line, std::size_t at)
{
    return at == line.size() || line[at] == L' ';
}

// /S after a space, or after the quote that ends an argument, as NSIS reads
// the first option after a quoted program name, and before a space or the
// end of the line.
bool asks_silent(std::wstring_view line)
{
    for (std::size_t at = line.find(L"/S"); at != std::wstring_view::npos;
         at = line.find(L"/S", at + 1)) {
        if (at > 0 && (line[at - 1] == L' ' || line[at - 1] == L'"') && ends_word(line, at + 2)) {
            return true;
        }
    }
    return false;
}

// Where the arguments start: after the program's name, quoted or up to the
// first space, and the one character that ends it.
std::size_t after_program_name(std::wstring_view line)
{
    const bool quoted = !line.empty() && line[0] == L'"';
    const std::size_t end = line.find(quoted ? L'"' : L' ', quoted ? 1 : 0);
    return end == std::wstring_view::npos ? line.size() : end + 1;
}

// Where the /D= that NSIS takes is, as it walks the arguments: each starts
// after spaces, and runs to the next space, or from a quote to the next
// quote; /D= counts only after a space. npos when there is none.
std::size_t taken_folder_option(std::wstring_view line)
{
    std::size_t at = after_program_name(line);
    while (at < line.size()) {
        while (at < line.size() && line[at] == L' ') {
            ++at;
        }
        if (at == line.size()) {
            break;
        }
        if (line[at - 1] == L' ' && line.substr(at, 3) == L"/D=") {
            return at;
        }
        const bool quoted = line[at] == L'"';
        at = line.find(quoted ? L'"' : L' ', quoted ? at + 1 : at);
        if (at == std::wstring_view::npos) {
            break;
        }
        if (quoted) {
            ++at;
        }
    }
    return std::wstring_view::npos;
}

// /D= in either case, as NSIS's script compares.
bool holds_folder_option(std::wstring_view text)
{
    for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
        if (text[at] == L'/' && (text[at + 1] == L'D' || text[at + 1] == L'd') &&
            text[at + 2] == L'=') {
            return true;
        }
    }
    return false;
}

} // namespace

SetupCommand read_setup_command(std::wstring_view line, std::size_t limit)
{
    SetupCommand command;
    if (line.size() >= limit) {
        // Whether /S is in what NSIS left out cannot be told.
        command.silent = true;
        command.refusal = L"The command line is longer than the installer can read: " +
                          std::to_wstring(limit) + L" characters.";
        return command;
    }
    command.silent = asks_silent(line);
    const std::size_t start = after_program_name(line);
    const std::size_t option = taken_folder_option(line);
    const std::size_t before_end = std::min(option, line.size());
    // NSIS passes over a /D= it does not take, and an option after the one
    // it takes would be read as part of the folder's name.
    if (holds_folder_option(line.substr(start, before_end - start))) {
        command.refusal = not_last;
        return command;
    }
    if (option != std::wstring_view::npos) {
        command.named = true;
        command.folder = line.substr(option + 3);
        // As the folder page gives a folder typed there, so that the two
        // are judged alike.
        command.folder.erase(command.folder.find_last_not_of(L'\\') + 1);
        if (command.folder.find(L" /") != std::wstring::npos) {
            command.refusal = not_last;
        }
    }
    return command;
}

std::wstring setup_command_answer(const SetupCommand& command)
{
    const std::wstring mode = command.silent ? L"S" : L"-";
    if (!command.refusal.empty()) {
        return mode + command.refusal;
    }
    return command.named ? mode + L"=" + command.folder : mode;
}

int setup_command_status(const SetupCommand& command)
{
    return command.refusal.empty() ? 0 : 3;
}
