// The installer's helper: puts a folder on the user's PATH, or takes it off
// again, leaving every other byte of the value as it was, and tells folders
// apart as the system does. NSIS's own strings hold 1,024 characters, too few
// for the PATHs that developers have, and NSIS compares folders as text.
//
//     user-path add FOLDER
//     user-path remove FOLDER
//     user-path remove-created FOLDER
//     user-path folder ASKED EARLIER
//     user-path recorded FOLDER RECORD
//     user-path same-folder A B
//     user-path in-use FOLDER NAME...
//     user-path record FOLDER NAME...
//     user-path swap STAGING FOLDER RECORD
//     user-path retire FOLDER RECORD [LEAVE...]
//     user-path finish PID LOCK FOLDER RECORD
//
// remove-created is for a value that adding made: it goes once nothing else
// is in it. On standard output, one word says what was done (see
// path_edit.h); `folder` gives the folder to install into (install_folder.h)
// or why there is none, `recorded` the folder an entry records if it holds
// the install that RECORD describes (or nothing),
// `same-folder` says "same" or "other", and `in-use` names the first of
// FOLDER's files ("." for FOLDER) that cannot be deleted now because
// something holds it open (exit status 4).
//
// The rest keep a record of the installed files, NAME:SHA256|..., which
// `record` prints for FOLDER's files NAMES (install_files.h). `swap` puts
// STAGING's files in FOLDER in place of those RECORD lists ("" for none)
// and prints the new record; `retire` removes RECORD's files from FOLDER
// but LEAVE and printing those the user changed; `finish` does that once
// process PID, an uninstaller that cannot remove its own file, has ended,
// holding the installers' named mutex LOCK, which it asks for first, so
// that an installer started after the uninstaller ended waits for it.
//
// The output is UTF-16 after a byte-order mark, by which nsExec knows it.
// Exits 0 when the value is as asked, 1 when the registry refuses or cannot
// be read, or a rename fails, changing nothing, 2 on a wrong command line, 3
// for a folder refused, 4 for a file in use, 5 for a file that cannot be
// read, 6 for a swap refused, naming the user's file in the way, 7 when
// undoing failed too, naming where files were left, and 8 when process PID
// did not end, or LOCK was not let go of, within a minute.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "folder_identity.h"
#include "install_files.h"
#include "install_folder.h"
#include "path_value.h"
#include "sha256.h"

namespace {

const wchar_t* const environment_key = L"Environment";
const wchar_t* const path_value = L"Path";

// The Path value under HKCU\Environment.
class RegistryPath : public PathStore {
  public:
    explicit RegistryPath(HKEY key) : key_(key)
    {
    }

    // Only a value that is not there counts as no PATH: any other failure,
    // such as another program growing the value between the two calls, must
    // stop the helper rather than have it write our folder alone over the
    // user's PATH.
    bool read(std::optional<std::wstring>& text, bool& expandable) override
    {
        DWORD type = REG_NONE;
        DWORD bytes = 0;
        LONG status = RegQueryValueExW(key_, path_value, nullptr, &type, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) {
            text.reset();
            return true;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return false;
        }
        std::wstring read_text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(read_text.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key_, path_value, nullptr, &type,
                                  reinterpret_cast<BYTE*>(&read_text[0]), &bytes);
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return false;
        }
        // The stored text may or may not end in its terminator; what follows
        // the first one is not part of it.
        read_text.resize(std::wcslen(read_text.c_str()));
        text = read_text;
        expandable = type == REG_EXPAND_SZ;
        return true;
    }

    bool write(const std::wstring& text, bool expandable) override
    {
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key_, path_value, 0, expandable ? REG_EXPAND_SZ : REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
    }

    bool remove() override
    {
        return RegDeleteValueW(key_, path_value) == ERROR_SUCCESS;
    }

  private:
    HKEY key_;
};

// The file system, as the installer's file transaction sees it.
class Win32Files : public FileStore {
  public:
    bool exists(const std::wstring& path) override
    {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool is_folder(const std::wstring& path) override
    {
        const DWORD found = GetFileAttributesW(path.c_str());
        return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    // Shared every way, so that hashing never stands in the way of a program
    // that has the file open, nor fails because one has.
    std::optional<std::string> sha256(const std::wstring& path) override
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
        while ((read = ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                                nullptr) != 0) &&
               got != 0) {
            hash.update(chunk.data(), got);
        }
        CloseHandle(file);
        if (!read) {
            return std::nullopt;
        }
        return hash.finish();
    }

    std::vector<std::wstring> names(const std::wstring& folder) override
    {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) {
            return found;
        }
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") {
                found.push_back(name);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        return found;
    }

    // No flags: never over a file that is there, and never to another
    // volume, where a move would be a copy that can fail halfway.
    bool rename(const std::wstring& from, const std::wstring& to) override
    {
        return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
    }

    bool remove_file(const std::wstring& path) override
    {
        return DeleteFileW(path.c_str()) != 0;
    }

    bool make_folder(const std::wstring& path) override
    {
        return CreateDirectoryW(path.c_str(), nullptr) != 0;
    }

    bool remove_folder(const std::wstring& path) override
    {
        return RemoveDirectoryW(path.c_str()) != 0;
    }
};

// The first of FOLDER's files NAMES ("." for FOLDER itself) that something
// holds open, so that deleting it would fail; empty when none is. A name
// that is not there holds nothing up.
std::wstring in_use(const std::wstring& folder, int count, wchar_t** names)
{
    for (int n = 0; n < count; ++n) {
        const std::wstring name = folder + L"\\" + names[n];
        // To be written and deleted, with no sharing: a running program's
        // file cannot be written, and a file or folder another process has
        // open, as its current folder, cannot be opened unshared.
        HANDLE file = CreateFileW(name.c_str(), DELETE | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND &&
                   GetLastError() != ERROR_PATH_NOT_FOUND) {
            return name;
        }
    }
    return L"";
}

void say(const std::wstring& text)
{
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring marked = L"\xFEFF" + text;
    std::fwrite(marked.data(), sizeof(wchar_t), marked.size(), stdout);
}

int edit_path(const std::wstring& action, const std::wstring& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, environment_key, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    RegistryPath path(key);
    const std::optional<std::string> word = edit_stored_path(path, action, folder);
    RegCloseKey(key);
    if (!word) {
        return 1;
    }
    say(std::wstring(word->begin(), word->end()));
    return 0;
}

int told(const FilesOutcome& outcome)
{
    say(outcome.text);
    return outcome.status;
}

// A process id, all digits.
std::optional<DWORD> process_id(const std::wstring& text)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

// Waits for process ID to end, and then to hold the named mutex LOCK, which
// that process holds until it ends, a minute at most for each; false if
// either wait runs out. A process that is gone already, or never was, has
// ended. The mutex is let go of when this process ends.
bool ended_and_locked(DWORD id, const wchar_t* lock)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, lock);
    if (mutex == nullptr) {
        return false;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process != nullptr) {
        const DWORD waited = WaitForSingleObject(process, 60 * 1000);
        CloseHandle(process);
        if (waited == WAIT_TIMEOUT) {
            return false;
        }
    }
    const DWORD locked = WaitForSingleObject(mutex, 60 * 1000);
    return locked == WAIT_OBJECT_0 || locked == WAIT_ABANDONED;
}

// The file commands, from argv[1] on; 2 for a wrong command line.
int file_command(int argc, wchar_t** argv)
{
    const std::wstring action = argv[1];
    Win32Files files;
    // A drive's or share's root is never a folder of ours.
    const auto folder = [&](int n) {
        std::optional<std::wstring> full = full_name(argv[n]);
        return full && *full != root_of(*full) ? full : std::nullopt;
    };
    if (argc >= 3 && action == L"record" && folder(2)) {
        return told(record(files, *folder(2), std::vector<std::wstring>(argv + 3, argv + argc)));
    }
    if (argc == 4 && action == L"recorded") {
        const std::wstring earlier = recorded_folder(argv[2]);
        say(!earlier.empty() && recorded(files, earlier, argv[3]) ? earlier : L"");
        return 0;
    }
    if (argc == 5 && action == L"swap" && folder(2) && folder(3)) {
        return told(swap(files, *folder(2), *folder(3), argv[4]));
    }
    if (argc >= 4 && action == L"retire" && folder(2)) {
        return told(
            retire(files, *folder(2), argv[3], std::vector<std::wstring>(argv + 4, argv + argc)));
    }
    if (argc == 6 && action == L"finish" && process_id(argv[2]) && folder(4)) {
        if (!ended_and_locked(*process_id(argv[2]), argv[3])) {
            return 8;
        }
        return told(retire(files, *folder(4), argv[5], {}));
    }
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring action = argc > 1 ? argv[1] : L"";
    if (argc == 3 && (action == L"add" || action == L"remove" || action == L"remove-created") &&
        full_name(argv[2])) {
        return edit_path(action, argv[2]);
    }
    if (argc == 4 && action == L"folder") {
        const InstallFolder chosen = install_folder(argv[2], argv[3]);
        say(chosen.folder.empty() ? chosen.refusal : chosen.folder);
        return chosen.folder.empty() ? 3 : 0;
    }
    if (argc >= 3 && action == L"in-use") {
        const std::wstring held = in_use(argv[2], argc - 3, argv + 3);
        say(held);
        return held.empty() ? 0 : 4;
    }
    if (argc == 4 && action == L"same-folder") {
        say(same_folder(argv[2], argv[3]) ? L"same" : L"other");
        return 0;
    }
    if (argc >= 2) {
        return file_command(argc, argv);
    }
    return 2;
}
