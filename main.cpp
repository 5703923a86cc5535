// Counts from 10 to 19, one line each, after putting the site's name in the
// console window's caption.

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "windows/error_reason.h"
#else
#include "posix/console_title.h"
#include "posix/error_reason.h"
#endif

#include <cerrno>
#include <iostream>
#include <string>

int main()
{
    // The caption is a courtesy; a run without a console window is still a
    // good run, so the result is not looked at.
    SetConsoleTitleA("www.example.com");

    // A failed write sets errno, which may still hold an earlier call's
    // error; cleared here, it tells only of the loop's writes.
    errno = 0;
    for (int a = 10; a < 20; a = a + 1) {
        // std::endl flushes, so each line leaves the program as it is written.
        std::cout << "value of a: " << a << std::endl;
    }

    // A failed write leaves the stream failed and errno set, and every later
    // write does nothing, so one look after the loop is enough. Exiting 0
    // here would let "countloop > out.txt && use out.txt" go on with a
    // truncated file.
    if (!std::cout) {
        const int reason = errno;
        // std::cerr is unbuffered, so the line is put together first and
        // leaves in one write, which another writer on the same stderr
        // cannot split (to a console, Wine's msvcrt still writes it a
        // character at a time).
        const std::string line =
            std::string("countloop: write error: ") + error_reason(reason) + '\n';
        std::cerr << line;
        return 1;
    }
    return 0;
}
