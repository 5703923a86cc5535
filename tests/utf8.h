// UTF-8, in which the test drivers take and give text, and the UTF-16 of
// the Windows calls they drive.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

// Each conversion calls its Windows function twice on the same input, first without a buffer to
// learn the length, then to fill a string of exactly that size.
inline std::wstring from_utf8(const std::string& text)
{
    // The call rejects a length of 0, so empty text must return before it.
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

inline std::string to_utf8(const std::wstring& wide)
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
