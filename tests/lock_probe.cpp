// Named mutexes as another process sees them, for the tests of the locks
// that the installer, the uninstaller and the helper's finishing step hold.
//
//     lock_probe held NAME    exits 0 when another process holds NAME,
//                             1 when it is free
//     lock_probe wait         prints its process id, then waits for the end
//                             of its standard input: a process to wait for
//     lock_probe event NAME   makes an event named NAME, which no mutex can
//                             then be, prints "made", and holds it until the
//                             end of its standard input
//
// Exits 2 on a wrong command line, or when NAME cannot be opened.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring action = argc > 1 ? argv[1] : L"";
    if (argc == 3 && action == L"held") {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        if (mutex == nullptr) {
            return 2;
        }
        const DWORD taken = WaitForSingleObject(mutex, 0);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
        return taken == WAIT_TIMEOUT ? 0 : taken == WAIT_FAILED ? 2 : 1;
    }
    if (argc == 3 && action == L"event") {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
        if (event == nullptr) {
            return 2;
        }
        std::printf("made\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        CloseHandle(event);
        return 0;
    }
    if (argc == 2 && action == L"wait") {
        std::printf("%lu\n", GetCurrentProcessId());
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    return 2;
}
