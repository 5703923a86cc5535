/*
 * Compares the told folder with the recorded one first, and only then asks where the program runs,
 * so a mismatch there gives elsewhere even for a program in the recorded folder.
 */
#include "uninstaller_place.h"

namespace {

// NSIS names the folder of its copy ~nsuA.tmp, ~nsuB.tmp and so on.
bool is_copy_folder_name(std::wstring_view name)
{
    // The size test keeps the indexing in range; what follows ~nsu is not looked at.
    return name.size() >= 4 && name[0] == L'~' && (name[1] == L'n' || name[1] == L'N') &&
           (name[2] == L's' || name[2] == L'S') && (name[3] == L'u' || name[3] == L'U');
}

} // namespace

UninstallerPlace uninstaller_place(std::wstring_view recorded, std::wstring_view told,
                                   std::wstring_view running, std::wstring_view temporary,
                                   const SameFolder& same)
{
    if (recorded.empty() || !same(told, recorded)) {
        return UninstallerPlace::elsewhere;
    }
    if (same(running, recorded)) {
        return UninstallerPlace::in_place;
    }
    // For C:\T\~nsuA.tmp, C:\T must be the temporary folder itself: a copy folder nested deeper,
    // or a name with no backslash, is elsewhere.
    const std::size_t last = running.find_last_of(L'\\');
    if (last != std::wstring_view::npos && is_copy_folder_name(running.substr(last + 1)) &&
        same(running.substr(0, last), temporary)) {
        return UninstallerPlace::temporary_copy;
    }
    return UninstallerPlace::elsewhere;
}

const wchar_t* uninstaller_place_word(UninstallerPlace place)
{
    switch (place) {
    case UninstallerPlace::in_place:
        return L"in-place";
    case UninstallerPlace::temporary_copy:
        return L"copy";
    case UninstallerPlace::elsewhere:
        break;
    }
    return L"elsewhere";
}
