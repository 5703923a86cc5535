#include "console_title.h"

#include <string>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// xterm's "set window title" sequence, understood by nearly every terminal.
std::string title_sequence(const char* title)
{
    std::string sequence = "\033]2;";
    for (const char* c = title; *c != '\0'; ++c) {
        // A control character would end the sequence early and hand the rest
        // of the text to the terminal as commands, so none gets through.
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte != 0x7f) {
            sequence += *c;
        }
    }
    sequence += '\a';
    return sequence;
}

} // namespace

int SetConsoleTitleA(const char* title)
{
    // /dev/tty is the controlling terminal whatever the standard streams are
    // redirected to, so the title never ends up in someone's output file.
    // O_NONBLOCK keeps a terminal whose output is suspended (^S) from holding
    // the program up.
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) {
        return 0;
    }

    const std::string sequence = title_sequence(title);
    ssize_t written = -1;
    // A background job leaves the terminal alone; on a terminal with tostop
    // set, its write would stop it.
    if (tcgetpgrp(tty) == getpgrp()) {
        // If the job is moved to the background between the check and the
        // write, a blocked SIGTTOU lets the write through instead of stopping
        // the program.
        sigset_t ttou;
        sigset_t saved;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &saved);
        written = write(tty, sequence.data(), sequence.size());
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
    close(tty);
    return written == static_cast<ssize_t>(sequence.size()) ? 1 : 0;
}
