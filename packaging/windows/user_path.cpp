// The installer's helper: puts a folder on the user's PATH, or takes it off
// again, leaving every other byte of the value as it was, and tells folders
// apart as the system does. NSIS's own strings hold 1,024 characters, too few
// for the PATHs that developers have, and NSIS compares folders as text.
//
//     user-path add FOLDER
//     user-path remove FOLDER
//     user-path remove-created FOLDER
//     user-path command-line LIMIT VARIABLE
//     user-path folder VARIABLE EARLIER
//     user-path recorded FOLDER RECORD
//     user-path same-folder A B
//     user-path uninstaller-place RECORDED TOLD RUNNING TEMPORARY
//     user-path in-use FOLDER NAME...
//     user-path record FOLDER NAME...
//     user-path swap STAGING FOLDER RECORD
//     user-path retire FOLDER RECORD [LEAVE...]
//     user-path recover JOURNAL KEY
//     user-path earlier JOURNAL KEY FOLDER
//     user-path staging JOURNAL KEY FOLDER
//     user-path install JOURNAL KEY FOLDER VERSION NAME PUBLISHER PAYLOAD
//     user-path uninstall JOURNAL KEY FOLDER [LEAVE...]
//     user-path finish JOURNAL KEY PID LOCK READY
//     user-path start-finish JOURNAL KEY PID LOCK READY
//
// remove-created is for a value that adding made: it goes once nothing else
// is in it. On standard output, one word says what was done (see
// path_edit.h); `command-line` what the installer's command line, in the
// environment variable VARIABLE, asks for (setup_command.h), with exit
// status 3 where it is refused, LIMIT characters long or more among them;
// `folder` gives the folder to install into (install_folder.h), for the
// one asked for in the environment variable VARIABLE, or why there is
// none, `recorded` the folder an entry records if it holds the install
// that RECORD describes (or nothing),
// `same-folder` says "same" or "other", `uninstaller-place` "in-place",
// "copy" or "elsewhere" (uninstaller_place.h), and `in-use` names the first of
// FOLDER's files ("." for FOLDER) that cannot be deleted now because
// something holds it open (exit status 4).
//
// The rest keep a record of the installed files, NAME:SHA256|..., which
// `record` prints for FOLDER's files NAMES (install_files.h). `swap` puts
// STAGING's files in FOLDER in place of those RECORD lists ("" for none)
// and prints the new record; `retire` removes RECORD's files from FOLDER
// but LEAVE and printing those the user changed.
//
// The installer's own transactions keep the journal JOURNAL and the Apps &
// Features entry under HKCU\KEY (install_transaction.h): `recover`
// finishes or undoes what a stopped run left, `earlier` prints the folder
// of the install the entry records, or else FOLDER or a folder on PATH by
// its own record (or nothing), `staging` makes and prints
// the staging folder for FOLDER, `install` swaps the files of the one the
// journal names in (the command line stays within NSIS's 1,024
// characters), which must
// be the record PAYLOAD's and uninstall.exe, and writes the entry,
// printing the record, and `uninstall` removes the install in
// FOLDER but LEAVE. `finish` recovers once process PID, an uninstaller
// that cannot remove its own file, has ended, holding the named mutex
// LOCK, which installers wait for, from before it sets the uninstaller's
// named event READY; `start-finish` starts it and waits for READY
// (finishing_start.h), exit status 8 where it is not set within a minute.
//
// The output is UTF-16 after a byte-order mark, by which nsExec knows it.
// Exits 0 when the value is as asked, 1 when the registry refuses or cannot
// be read, or a NUL inside the value refuses adding (path_edit.h), or a
// rename fails, changing nothing, 2 on a wrong command line, 3
// for a folder refused, 4 for a file in use, 5 for a file that cannot be
// read, 6 for a swap refused, naming the user's file in the way, 7 when
// undoing failed too, naming where files were left, 8 when process PID
// did not end, or LOCK was not let go of, within a minute, 9 when what a
// stopped run left can be neither finished nor undone yet, 10 when no
// staging folder can be made, and 11 when the new install stands but the
// earlier one elsewhere could not be removed, and 12 when the staging
// folder is not the one made, or holds what the installer does not ship.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "environment_text.h"
#include "finishing_start.h"
#include "folder_identity.h"
#include "helper_arguments.h"
#include "install_files.h"
#include "install_folder.h"
#include "install_transaction.h"
#include "setup_command.h"
#include "uninstaller_place.h"
#include "win32_stores.h"
#ifdef COUNTLOOP_STOPPING_HELPER
#include "tests/stopping_stores.h"
#endif

namespace {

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
    const std::optional<std::string> word = UserPathEditor().edit(action, folder);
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

// A process id, or another count, all digits.
std::optional<DWORD> process_id(const std::wstring& text)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

// Holds the named mutex LOCK, which installers wait for before they look at
// an install, and then sets the named event READY, which the uninstaller
// waits for before it ends: so an installer that was waiting for the
// uninstaller waits for this process too. Then waits for process ID, the
// uninstaller, to end. A minute at most for each wait; false if one runs
// out. A process that is gone already, or never was, has ended. The mutex
// is let go of when this process ends.
bool locked_and_ended(DWORD id, const wchar_t* lock, const wchar_t* ready)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, lock);
    if (mutex == nullptr) {
        return false;
    }
    const DWORD locked = WaitForSingleObject(mutex, 60 * 1000);
    if (locked != WAIT_OBJECT_0 && locked != WAIT_ABANDONED) {
        return false;
    }
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
    if (event != nullptr) {
        SetEvent(event);
        CloseHandle(event);
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process != nullptr) {
        const DWORD waited = WaitForSingleObject(process, 60 * 1000);
        CloseHandle(process);
        if (waited == WAIT_TIMEOUT) {
            return false;
        }
    }
    return true;
}

// The commands that keep the journal JOURNAL, and the entry under
// HKCU\KEY, from argv[1] on; 2 for a wrong command line.
int journal_command(int argc, wchar_t** argv)
{
    const std::wstring action = argv[1];
    if (argc < 4) {
        return 2;
    }
    Win32Files system_files;
    UserPathEditor path;
    RegistryEntry registry_entry(argv[3]);
#ifdef COUNTLOOP_STOPPING_HELPER
    StopClock clock(action == L"install");
    StoppingFiles files(system_files, clock);
    StoppingEntry entry(registry_entry, clock);
#else
    FileStore& files = system_files;
    EntryStore& entry = registry_entry;
#endif
    Stores stores{files, path, entry, argv[2]};
    const auto folder = [&](int n) {
        std::optional<std::wstring> full = full_name(argv[n]);
        return full && *full != root_of(*full) ? full : std::nullopt;
    };
    if (argc == 4 && action == L"recover") {
        return told(recover(stores));
    }
    if (argc == 5 && action == L"earlier") {
        say(recorded_entry(stores, folder(4).value_or(L"")).folder);
        return 0;
    }
    if (argc == 5 && action == L"staging" && folder(4)) {
        return told(make_staging(stores, *folder(4)));
    }
    if (argc == 9 && action == L"install" && folder(4)) {
        Entry shown;
        shown.version = argv[5];
        shown.name = argv[6];
        shown.publisher = argv[7];
        return told(install(stores, *folder(4), shown, argv[8]));
    }
    if (argc >= 5 && action == L"uninstall" && folder(4)) {
        return told(
            uninstall(stores, *folder(4), std::vector<std::wstring>(argv + 5, argv + argc)));
    }
    if (argc == 7 && action == L"finish" && process_id(argv[4])) {
        if (!locked_and_ended(*process_id(argv[4]), argv[5], argv[6])) {
            return 8;
        }
        return told(recover(stores));
    }
    return 2;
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
    return journal_command(argc, argv);
    return 2;
}

} // namespace

int wmain(int, wchar_t**)
{
    // Read as the installer's script writes them (helper_arguments.h).
    std::vector<std::wstring> words = helper_arguments(GetCommandLineW());
    std::vector<wchar_t*> pointers;
    for (std::wstring& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    wchar_t** argv = pointers.data();
    const std::wstring action = argc > 1 ? argv[1] : L"";
    if (argc == 3 && (action == L"add" || action == L"remove" || action == L"remove-created") &&
        full_name(argv[2])) {
        return edit_path(action, argv[2]);
    }
    if (argc == 4 && action == L"command-line" && process_id(argv[2])) {
        const SetupCommand command =
            read_setup_command(environment_text(argv[3]), *process_id(argv[2]));
        say(setup_command_answer(command));
        return setup_command_status(command);
    }
    if (argc == 4 && action == L"folder") {
        const InstallFolder chosen = install_folder(environment_text(argv[2]), argv[3]);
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
    if (argc == 6 && action == L"uninstaller-place") {
        say(uninstaller_place_word(
            uninstaller_place(argv[2], argv[3], argv[4], argv[5], same_folder)));
        return 0;
    }
    if (argc == 7 && action == L"start-finish" && process_id(argv[4])) {
        return start_finishing(argv[2], argv[3], *process_id(argv[4]), argv[5], argv[6]) ? 0 : 8;
    }
    if (argc >= 2) {
        return file_command(argc, argv);
    }
    return 2;
}
