// Test-only: starts a program without a console window, as a service or a
// windowed program's helper would, with its standard output and error in
// files, and exits with its exit status (or 100 when it cannot start it).
//
//     no_console_launcher detached|no-window OUT ERR PROGRAM
//
// detached gives it no console at all (DETACHED_PROCESS); no-window gives it
// a console that has no window (CREATE_NO_WINDOW).

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

HANDLE open_for_child(const char* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        return 100;
    }
    const std::string mode = argv[1];
    const DWORD flags = mode == "detached" ? DETACHED_PROCESS : CREATE_NO_WINDOW;

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open_for_child("NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = open_for_child(argv[2], GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = open_for_child(argv[3], GENERIC_WRITE, CREATE_ALWAYS);
    if (startup.hStdInput == INVALID_HANDLE_VALUE || startup.hStdOutput == INVALID_HANDLE_VALUE ||
        startup.hStdError == INVALID_HANDLE_VALUE) {
        return 100;
    }

    std::string command = std::string("\"") + argv[4] + "\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &process)) {
        return 100;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 100;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
