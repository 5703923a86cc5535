// Hands command lines to the installer helper's reading of them, natively,
// so that a table and generated lines can show what it makes of each.
//
//     setup_command_driver < REQUESTS
//
// Each request is two fields, the limit in digits and a command line, and
// each answer two, the helper's exit status in digits and what it says
// (setup_command.h): all UTF-16LE, as Windows hands the line over, each
// field ended by a NUL. Exits 0, or 2 for requests it cannot read.

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "packaging/windows/setup_command.h"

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
    if (start != text.size() || fields.size() % 2 != 0) {
        return 2;
    }
    for (std::size_t n = 0; n < fields.size(); n += 2) {
        const std::wstring& limit = fields[n];
        if (limit.empty() || limit.find_first_not_of(L"0123456789") != std::wstring::npos) {
            return 2;
        }
        const SetupCommand command = read_setup_command(fields[n + 1], std::stoul(limit));
        put(std::to_wstring(setup_command_status(command)));
        put(setup_command_answer(command));
    }
    return std::cout.flush() ? 0 : 1;
}
