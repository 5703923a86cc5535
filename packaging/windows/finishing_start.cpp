#include "finishing_start.h"

#include <vector>

namespace {

// None of the arguments holds a quote, nor ends in a backslash, which would
// escape the quote after it.
std::wstring quoted(const std::wstring& argument)
{
    return L"\"" + argument + L"\"";
}

std::wstring this_program()
{
    std::vector<wchar_t> name(32768);
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    return std::wstring(name.data(), length < name.size() ? length : 0);
}

} // namespace

bool start_finishing(const std::wstring& journal, const std::wstring& key, DWORD pid,
                     const std::wstring& lock, const std::wstring& ready)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
    if (event == nullptr) {
        return false;
    }
    // One that an earlier uninstaller's helper set may be there still.
    ResetEvent(event);
    std::wstring command = quoted(this_program()) + L" finish " + quoted(journal) + L" " +
                           quoted(key) + L" " + std::to_wstring(pid) + L" " + quoted(lock) + L" " +
                           quoted(ready);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Inheriting no handle, it holds no pipe of nsExec's open, which would
    // keep the uninstaller waiting for it. Its current folder is this one's,
    // the temporary folder, never the install it is to remove.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started)) {
        CloseHandle(event);
        return false;
    }
    CloseHandle(started.hThread);
    const HANDLE waits[] = {event, started.hProcess};
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, 60 * 1000);
    CloseHandle(started.hProcess);
    CloseHandle(event);
    return waited == WAIT_OBJECT_0;
}
