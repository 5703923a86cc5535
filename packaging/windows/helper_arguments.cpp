/*
 * Splits a command line in one pass, each quote switching whether blanks end the word.
 */
#include "helper_arguments.h"

namespace {

bool is_blank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

} // namespace

std::vector<std::wstring> helper_arguments(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            return arguments;
        }
        std::wstring argument;
        bool quoted = false;
        for (; at < line.size() && (quoted || !is_blank(line[at])); ++at) {
            if (line[at] == L'"') {
                quoted = !quoted;
            } else {
                argument += line[at];
            }
        }
        // Pushed even when empty, so "" keeps its place among the arguments; a"b c"d gives the one
        // word ab cd.
        arguments.push_back(argument);
    }
}
