// The helper's arguments, read from its command line as the installer's
// script writes it, rather than by the C run-time's rules: under those, a
// backslash before a quote escapes it, so "C:\" or a $TEMP that ends in a
// backslash would run on into the next argument. Here a quote only ever
// starts or ends quoted text, which no name of a file or folder can hold.

#pragma once

#include <string>
#include <string_view>
#include <vector>

// LINE's words, the program's name first: each runs to a space or tab
// outside quotes, and its quotes go; every other character is its own.
std::vector<std::wstring> helper_arguments(std::wstring_view line);
