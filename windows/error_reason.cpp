#include "error_reason.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string error_reason(int error)
{
    // msvcrt turns many of the system's errors into EINVAL, a pipe whose
    // reader has gone among them; _doserrno keeps the system's own code.
    const unsigned long code = _doserrno;
    if (error == EINVAL && code != 0) {
        char* text = nullptr;
        const DWORD length =
            FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        if (length != 0) {
            std::string reason(text, length);
            LocalFree(text);
            // The system's messages end in a line end of their own.
            reason.erase(reason.find_last_not_of(" \r\n") + 1);
            return reason;
        }
    }
    // 0 is a failed stream that set no error, which strerror would call
    // success.
    return error == 0 ? "unknown error" : std::strerror(error);
}
