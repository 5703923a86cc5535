// Hands the installer helper's decisions that need no system call what a
// test asks, natively, so that tables and generated lines can show what it
// makes of each: the installer's command line, the helper's own, and where
// an uninstaller runs.
//
//     setup_command_driver < REQUESTS
//
// Each request is a kind and its fields, each answer two fields, all
// UTF-16LE, as Windows hands a line over, each field ended by a NUL:
//
//     setup LIMIT LINE    the helper's exit status in digits and what it
//                         says (setup_command.h)
//     helper LINE         the count of its arguments (helper_arguments.h),
//                         and the arguments, each ended by a line feed
//     place RECORDED TOLD RUNNING TEMPORARY
//                         0 and the word for where the uninstaller runs
//                         (uninstaller_place.h), folders being one where
//                         their names are, but for letter case and
//                         trailing backslashes
//
// Exits 0, or 2 for requests it cannot read.

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "packaging/windows/helper_arguments.h"
#include "packaging/windows/setup_command.h"
#include "packaging/windows/uninstaller_place.h"

namespace {

// The UTF-16 units of INPUT, one to a wchar_t, as the Windows call gives
// them, whatever the width of wchar_t here.
std::wstring units(const std::string& input)
{
    std::wstring text;
    for (std::size_t at = 0; at + 1 < input.size(); at += 2) {
        const unsigned low = static_cast<unsigned char>(input[at]);
        const unsigned high = static_cast<unsigned char>(input[at + 1]);
        text += static_cast<wchar_t>(low | (high << 8));
    }
    return text;
}

void put(const std::wstring& field)
{
    for (const wchar_t unit : field + L'\0') {
        const auto value = static_cast<unsigned long>(unit);
        std::cout.put(static_cast<char>(value & 0xFF));
        std::cout.put(static_cast<char>((value >> 8) & 0xFF));
    }
}

// The system's answer for plain names, without asking it.
bool same_name(std::wstring_view a, std::wstring_view b)
{
    const auto plain = [](std::wstring_view name) {
        std::wstring text(name.substr(0, name.find_last_not_of(L'\\') + 1));
        for (wchar_t& c : text) {
            c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        }
        return text;
    };
    return plain(a) == plain(b);
}

bool is_count(const std::wstring& text)
{
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of(L"0123456789") == std::wstring::npos;
}

} // namespace

int main()
{
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    if (input.size() % 2 != 0) {
        return 2;
    }
    const std::wstring text = units(input);
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (std::size_t end = text.find(L'\0'); end != std::wstring::npos;
         end = text.find(L'\0', start)) {
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start != text.size()) {
        return 2;
    }
    for (std::size_t n = 0; n < fields.size();) {
        if (fields[n] == L"setup" && n + 2 < fields.size() && is_count(fields[n + 1])) {
            const SetupCommand command =
                read_setup_command(fields[n + 2], std::stoul(fields[n + 1]));
            put(std::to_wstring(setup_command_status(command)));
            put(setup_command_answer(command));
            n += 3;
        } else if (fields[n] == L"helper" && n + 1 < fields.size()) {
            const std::vector<std::wstring> arguments = helper_arguments(fields[n + 1]);
            std::wstring listed;
            for (const std::wstring& argument : arguments) {
                listed += argument + L"\n";
            }
            put(std::to_wstring(arguments.size()));
            put(listed);
            n += 2;
        } else if (fields[n] == L"place" && n + 4 < fields.size()) {
            put(L"0");
            put(uninstaller_place_word(uninstaller_place(fields[n + 1], fields[n + 2],
                                                         fields[n + 3], fields[n + 4], same_name)));
            n += 5;
        } else {
            return 2;
        }
    }
    return std::cout.flush() ? 0 : 1;
}
