#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "path_edit.h"

// Ordinal, with the system's own table of upper case: what NTFS uses to
// match names, whatever the user's locale.
bool same_name(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
