/*
 * Asks for the value's size first, terminator included, then reads it into text of that size.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "environment_text.h"

std::wstring environment_text(const std::wstring& variable)
{
    const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (size == 0) {
        return L"";
    }
    std::wstring text(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(variable.c_str(), &text[0], size);
    // Empty, too, when the value grew between the two calls.
    text.resize(length < size ? length : 0);
    return text;
}
