/*
 * Carries out, through Win32 calls, the file, PATH and uninstall-entry steps an installer's
 * transaction asks for, and reports a failed step in the return value: false, nullopt or an empty
 * list. A PATH edit starts in UserPathEditor, which opens the user's Environment key, lends it to
 * a RegistryPath and closes it again; edit_stored_path and add_folder work out the edit itself. A
 * RegistryPath is therefore of use only while that key is open, whereas RegistryEntry holds a key
 * name and opens the key in each call. Win32Files keeps no state, so an answer from it holds for
 * the moment of the call.
 */
#include "win32_stores.h"

#include <algorithm>
#include <cwchar>

#include "folder_identity.h"
#include "install_folder.h"
#include "path_edit.h"
#include "sha256.h"

namespace {

const wchar_t* const environment_key = L"Environment";
const wchar_t* const path_value = L"Path";

} // namespace

// Only a value that is not there counts as no PATH: any other failure,
// such as another program growing the value between the two calls, must
// stop the helper rather than have it write our folder alone over the
// user's PATH.
bool RegistryPath::read(std::optional<std::wstring>& text, bool& expandable)
{
    // Asks twice: first with no buffer, for the type and size, then for the data.
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(key_, path_value, nullptr, &type, nullptr, &bytes);
    // EXPANDABLE is left as the caller set it here, so callers give it a value before the call.
    if (status == ERROR_FILE_NOT_FOUND) {
        text.reset();
        return true;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    // One character more than reported keeps the buffer from being empty when the value is, and
    // holds an odd byte count: 11 bytes give 11 / 2 + 1 = 6 characters, room for 12.
    std::wstring read_text(bytes / sizeof(wchar_t) + 1, L'\0');
    // The call takes the buffer's size in BYTES and puts the size of the data there, so it must be
    // set again. A value that has outgrown the buffer fails with ERROR_MORE_DATA.
    bytes = static_cast<DWORD>(read_text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key_, path_value, nullptr, &type,
                              reinterpret_cast<BYTE*>(&read_text[0]), &bytes);
    // The type is checked again because the value may have been replaced since the first call.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    // The stored text may or may not end in its terminator, which is no
    // part of it; a NUL before that is the user's, and is written back.
    read_text.resize(bytes / sizeof(wchar_t));
    if (!read_text.empty() && read_text.back() == L'\0') {
        read_text.pop_back();
    }
    // The results are set only once everything has succeeded; on failure the caller's variables
    // are untouched.
    text = read_text;
    expandable = type == REG_EXPAND_SZ;
    return true;
}

bool RegistryPath::write(const std::wstring& text, bool expandable)
{
    // The size is in bytes and counts the terminator: "C:\a" takes (4 + 1) * 2 = 10. Going by
    // size() also keeps a NUL inside the text, which read() passes on.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    // The type must be the one that was read: as REG_SZ, a %NAME% in the user's PATH would no
    // longer be expanded.
    return RegSetValueExW(key_, path_value, 0, expandable ? REG_EXPAND_SZ : REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
}

bool RegistryPath::remove()
{
    // A value that is already gone counts as a failure here, unlike in RegistryEntry::remove.
    return RegDeleteValueW(key_, path_value) == ERROR_SUCCESS;
}

// The file system, as the installer's file transaction sees it.
bool Win32Files::exists(const std::wstring& path)
{
    // True for files and folders alike, and for a link even when its target is gone, since the
    // attributes are the link's own.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Files::is_folder(const std::wstring& path)
{
    const DWORD found = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder. A junction passes here, though folder_identity refuses it.
    return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Shared every way, so that hashing never stands in the way of a program
// that has the file open, nor fails because one has.
std::optional<std::string> Win32Files::sha256(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    Sha256 hash;
    std::vector<char> chunk(64 * 1024);
    DWORD got = 0;
    bool read = true;
    // The end of the file is a read that succeeds with no bytes: 100000 bytes come as 65536,
    // 34464, then 0. A read that fails ends the loop too, but leaves READ false, so the hash of a
    // part is not returned as that of the file.
    while ((read = ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) !=
                   0) &&
           got != 0) {
        hash.update(chunk.data(), got);
    }
    CloseHandle(file);
    if (!read) {
        return std::nullopt;
    }
    return hash.finish();
}

std::vector<std::wstring> Win32Files::names(const std::wstring& folder)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    // A folder that cannot be listed gives the same empty list as one with nothing in it.
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        const std::wstring name = entry.cFileName;
        // The folder's entries for itself and its parent are left out, or an empty folder would
        // seem to hold something. Subfolders are listed among the files, by bare name.
        if (name != L"." && name != L"..") {
            found.push_back(name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// No flags: never over a file that is there, and never to another
// volume, where a move would be a copy that can fail halfway.
bool Win32Files::rename(const std::wstring& from, const std::wstring& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

// Only files proven ours are removed, and a read-only one is still ours
// to remove.
bool Win32Files::remove_file(const std::wstring& path)
{
    if (DeleteFileW(path.c_str()) != 0) {
        return true;
    }
    // The attributes are touched only after a plain delete has failed, and only if the read-only
    // bit is there to blame; the other bits are kept. A missing file, or one that is held open,
    // ends in false.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           SetFileAttributesW(path.c_str(),
                              attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0 &&
           DeleteFileW(path.c_str()) != 0;
}

bool Win32Files::make_folder(const std::wstring& path)
{
    // Makes one level: it fails if the parent is missing or something already has the name.
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

bool Win32Files::remove_folder(const std::wstring& path)
{
    // Windows refuses a folder that still holds anything, so files left in it are not lost.
    return RemoveDirectoryW(path.c_str()) != 0;
}

// By handle, the link itself rather than what it leads to.
std::optional<std::string> Win32Files::folder_identity(const std::wstring& path)
{
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE folder = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    // Files, links and junctions have no identity here; only a real folder does.
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    // The volume's serial number and the two halves of the file index tell the folder apart by
    // itself, not by its path. The colons keep the numbers apart: 7, 1, 23 and 7, 12, 3 would
    // otherwise both read 7123.
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

// The journal is UTF-16, as the helper's own strings are.
std::optional<std::wstring> Win32Files::read_text(const std::wstring& path)
{
    // Shared for reading only, so this fails while another program has the file open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring text;
    std::vector<wchar_t> chunk(16 * 1024);
    DWORD got = 0;
    bool read = true;
    while ((read = ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size() * sizeof(wchar_t)),
                            &got, nullptr) != 0) &&
           got != 0) {
        // GOT counts bytes, append takes characters. A single odd byte at the end is dropped.
        text.append(chunk.data(), got / sizeof(wchar_t));
    }
    CloseHandle(file);
    if (!read) {
        return std::nullopt;
    }
    // An empty file gives empty text, not the nullopt of one that cannot be read.
    return text;
}

// Flushed before it returns: a journal must be on the disk before the
// change it announces.
bool Win32Files::append_text(const std::wstring& path, const std::wstring& text)
{
    // With FILE_APPEND_DATA alone, writes go to the end of the file, so what is already there is
    // not overwritten. OPEN_ALWAYS creates the file on first use.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    // A short write is a failure too, and only a complete one is flushed. After false, part of the
    // text may be in the file.
    const bool done = WriteFile(file, text.data(), bytes, &written, nullptr) != 0 &&
                      written == bytes && FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return done;
}

namespace {

// The user's Environment key, for PATH; nullptr when it cannot be opened.
HKEY environment()
{
    HKEY key = nullptr;
    // Creates the key if it is missing. One handle serves both reading and writing, and the caller
    // must close it.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, environment_key, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

std::optional<std::wstring> string_value(HKEY key, const wchar_t* name)
{
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    // Any type but REG_SZ, which is what set_string writes, counts as no value.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // Cuts at the first NUL, which drops both the terminator and the spare character: "1.2" stored
    // in 8 bytes fills a buffer of 5 and comes out as 3.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

bool flag_value(HKEY key, const wchar_t* name)
{
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    // Only a REG_DWORD of exactly 1 is true. A missing value, another type or another number is
    // false, so a flag that cannot be read claims nothing.
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && value == 1;
}

bool set_string(HKEY key, const wchar_t* name, const std::wstring& text)
{
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool set_dword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS;
}

} // namespace

std::optional<std::string> UserPathEditor::edit(const std::wstring& action,
                                                const std::wstring& folder)
{
    HKEY key = environment();
    if (key == nullptr) {
        return std::nullopt;
    }
    RegistryPath path(key);
    std::optional<std::string> word = edit_stored_path(path, action, folder);
    // Closed before the broadcast, which may wait a while on other programs.
    RegCloseKey(key);
    // The broadcast's own result is ignored, as the edit is already made. The 5000 ms limit
    // applies to each window, and hung ones are passed over.
    if (word) {
        // New consoles started from Explorer then see the new PATH.
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                            reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 5000,
                            nullptr);
    }
    return word;
}

std::optional<std::string> UserPathEditor::add_word(const std::wstring& folder)
{
    // Works out the word an addition would give without writing anything: the key is closed before
    // add_folder is asked.
    HKEY key = environment();
    if (key == nullptr) {
        return std::nullopt;
    }
    RegistryPath path(key);
    std::optional<std::wstring> text;
    bool expandable = true;
    const bool read = path.read(text, expandable);
    RegCloseKey(key);
    if (!read) {
        return std::nullopt;
    }
    const PathEdit edit = add_folder(text, folder, EntryNames(folder));
    // A refusal looks the same to the caller as a PATH that cannot be read.
    if (edit.change == PathEdit::Change::refuse) {
        return std::nullopt;
    }
    return std::string(edit.word);
}

std::vector<std::wstring> UserPathEditor::folders()
{
    std::vector<std::wstring> found;
    HKEY key = environment();
    if (key == nullptr) {
        return found;
    }
    RegistryPath path(key);
    std::optional<std::wstring> text;
    bool expandable = true;
    const bool read = path.read(text, expandable);
    RegCloseKey(key);
    std::size_t start = 0;
    // In "C:\a;D:\b", of 9 characters, the pieces end at 4 and 9, and START then becomes 10 and
    // stops the loop. With no semicolon left, find gives npos, which min brings down to the size.
    while (read && text && start <= text->size()) {
        const std::size_t end = std::min(text->find(L';', start), text->size());
        const std::optional<std::wstring> full = full_name(text->substr(start, end - start));
        // Pieces without a full name are skipped, and so are bare roots.
        if (full && *full != root_of(*full)) {
            found.push_back(*full);
        }
        start = end + 1;
    }
    return found;
}

// The folder in its full name, as the installer compares it, wherever it
// holds an uninstaller; as written otherwise.
std::optional<Entry> RegistryEntry::read()
{
    HKEY key = nullptr;
    // Only a key that cannot be opened gives nullopt. A value missing from it reads as empty text
    // or false, so an incomplete entry can still be returned.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    Entry entry;
    entry.folder = string_value(key, L"InstallLocation").value_or(L"");
    const std::wstring full = recorded_folder(entry.folder);
    if (!full.empty()) {
        entry.folder = full;
    }
    entry.files = string_value(key, L"Files").value_or(L"");
    entry.version = string_value(key, L"DisplayVersion").value_or(L"");
    entry.name = string_value(key, L"DisplayName").value_or(L"");
    entry.publisher = string_value(key, L"Publisher").value_or(L"");
    entry.path_added = flag_value(key, L"PathEntryAdded");
    entry.path_created = flag_value(key, L"PathValueCreated");
    RegCloseKey(key);
    return entry;
}

bool RegistryEntry::write(const Entry& entry)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring uninstaller = L"\"" + entry.folder + L"\\uninstall.exe\"";
    // Run in place, the uninstaller waits for its work and tells how it
    // went.
    const bool done =
        set_string(key, L"DisplayName", entry.name) &&
        set_string(key, L"DisplayVersion", entry.version) &&
        set_string(key, L"Publisher", entry.publisher) &&
        set_string(key, L"InstallLocation", entry.folder) &&
        set_string(key, L"Files", entry.files) &&
        set_string(key, L"UninstallString", uninstaller) &&
        set_string(key, L"QuietUninstallString", uninstaller + L" /S _?=" + entry.folder) &&
        set_dword(key, L"NoModify", 1) && set_dword(key, L"NoRepair", 1) &&
        set_dword(key, L"PathEntryAdded", entry.path_added ? 1 : 0) &&
        set_dword(key, L"PathValueCreated", entry.path_created ? 1 : 0) &&
        RegFlushKey(key) == ERROR_SUCCESS;
    // Reached on failure too. The chain stops at the first value that cannot be set, and those set
    // before it stay in the key.
    RegCloseKey(key);
    return done;
}

bool RegistryEntry::remove()
{
    const LONG status = RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
    // An entry that is already gone is as good as removed, so a removal can be repeated.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
