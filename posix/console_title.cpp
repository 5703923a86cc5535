#include "console_title.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a terminal that took only part of the title may take for the rest,
// when nothing of ours would wait for it anyway.
constexpr std::chrono::milliseconds patience{100};

// xterm's "set window title" sequence, understood by nearly every terminal.
std::string title_sequence(const char* title)
{
    std::string sequence = "\033]2;";
    for (const char* c = title; *c != '\0'; ++c) {
        // Printable ASCII only. Any control character, 7-bit or 8-bit, could
        // end the sequence early and hand the rest of the text to the
        // terminal as commands; and text in a Windows code page has no
        // meaning a terminal would share.
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte <= 0x7e) {
            sequence += *c;
        }
    }
    sequence += '\a';
    return sequence;
}

// Whether standard output is this session's terminal, so that our lines
// will wait for it whatever the title does.
bool stdout_is_our_terminal()
{
    return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) == getsid(0);
}

// Returns whether the whole sequence went out. A terminal with no room at all
// takes nothing and is left as it was. One that took part of it is inside a
// title string that only the rest closes; whatever it received next would
// become title text, so the rest must follow before anything else of ours.
bool write_sequence(int tty, const std::string& sequence)
{
    const ssize_t first = write(tty, sequence.data(), sequence.size());
    if (first <= 0) {
        return false;
    }
    auto sent = static_cast<std::size_t>(first);
    const bool waits_anyway = stdout_is_our_terminal();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (sent < sequence.size()) {
        int timeout = -1;
        if (!waits_anyway) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            timeout = static_cast<int>(left.count());
        }
        pollfd ready{tty, POLLOUT, 0};
        if (poll(&ready, 1, timeout) < 0 && errno != EINTR) {
            return false;
        }
        const ssize_t more = write(tty, sequence.data() + sent, sequence.size() - sent);
        if (more >= 0) {
            sent += static_cast<std::size_t>(more);
        } else if (errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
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

    bool written = false;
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
        written = write_sequence(tty, title_sequence(title));
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
    close(tty);
    return written ? 1 : 0;
}
