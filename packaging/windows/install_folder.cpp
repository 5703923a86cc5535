#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "install_folder.h"

#include <optional>
#include <string>

#include "folder_identity.h"

namespace {

InstallFolder refused(std::wstring why)
{
    return {L"", std::move(why)};
}

DWORD attributes(const std::wstring& name)
{
    return GetFileAttributesW(name.c_str());
}

bool is_folder(DWORD found)
{
    return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_empty_folder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool empty = true;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            empty = false;
        }
    } while (empty && FindNextFileW(search, &found));
    FindClose(search);
    return empty;
}

} // namespace

InstallFolder install_folder(std::wstring_view asked, std::wstring_view earlier)
{
    const std::wstring named(asked);
    // PATH has no way to quote a separator, so such an entry would read as
    // two folders, one of them relative.
    if (named.find(L';') != std::wstring::npos) {
        return refused(L"A folder with ; in its name cannot go on PATH: " + named);
    }
    // No name holds a quote, and one would end the folder's argument on a
    // command line early.
    const std::optional<std::wstring> full =
        named.find(L'"') == std::wstring::npos ? full_name(named) : std::nullopt;
    if (!full) {
        return refused(L"Not a full path to a folder: " + named);
    }
    if (!earlier.empty() && same_folder(*full, earlier)) {
        return {std::wstring(earlier), L""};
    }
    // Apps, winget and cmd start the uninstaller by its full name, which
    // CreateProcess takes only below MAX_PATH characters, as NSIS and the
    // helper take the names of the staging folder's files and of what they
    // set aside; the longest of those is below the last staging folder.
    const std::wstring longest = L"~setup9~old9\\uninstall.exe";
    if (full->size() + longest.size() >= MAX_PATH) {
        return refused(L"The folder's name is too long: Windows could not start countloop's "
                       L"uninstaller from it. It may have " +
                       std::to_wstring(MAX_PATH - 1 - longest.size()) + L" characters at most: " +
                       named);
    }
    const std::wstring root(root_of(*full));
    if (*full == root) {
        return refused(L"A drive's or share's root is no folder of countloop's own: " + named);
    }
    if (!is_folder(attributes(root))) {
        return refused(L"No such drive or share: " + root);
    }
    // Each part that exists must be a folder; the installer makes the rest.
    std::size_t end = root.size();
    while (end < full->size()) {
        end = full->find(L'\\', end + 1);
        if (end == std::wstring::npos) {
            end = full->size();
        }
        const std::wstring part = full->substr(0, end);
        const DWORD found = attributes(part);
        if (found == INVALID_FILE_ATTRIBUTES) {
            break;
        }
        // What is there may be the user's, and an install there would
        // overwrite it, and its uninstall delete it.
        if (end == full->size() && is_folder(found) && !is_empty_folder(part)) {
            return refused(L"The folder holds files that are not countloop's: " + named);
        }
        if (!is_folder(found)) {
            return refused(L"Not a folder: " + part);
        }
        // Its uninstall would leave the earlier folder behind, holding this
        // one.
        if (!earlier.empty() && end < full->size() && same_folder(part, earlier)) {
            return refused(L"Inside the folder of the earlier install, " + std::wstring(earlier) +
                           L": " + named);
        }
    }
    return {*full, L""};
}

std::wstring recorded_folder(std::wstring_view recorded)
{
    const std::optional<std::wstring> full = full_name(recorded);
    if (!full || *full == root_of(*full)) {
        return L"";
    }
    const DWORD uninstaller = attributes(*full + L"\\uninstall.exe");
    if (!is_folder(attributes(*full)) || uninstaller == INVALID_FILE_ATTRIBUTES ||
        is_folder(uninstaller)) {
        return L"";
    }
    return *full;
}
