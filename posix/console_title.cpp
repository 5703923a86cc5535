#include "console_title.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// What an editor's shell or compilation buffer says it is, among others that
// would show the sequence as text; console_title.h gives the rule. Emacs's
// term.el names its terminals "eterm" and "eterm-*"; its comint buffers say
// "emacs" where it uses termcap.
bool takes_escape_sequences()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 &&
           std::strcmp(term, "emacs") != 0 && std::strcmp(term, "eterm") != 0 &&
           std::strncmp(term, "eterm-", 6) != 0;
}

// Returns whether the whole sequence went out, under the rule that
// console_title.h states for a terminal that took part of it.
bool write_sequence(int tty, const std::string& sequence)
{
    const ssize_t first = write(tty, sequence.data(), sequence.size());
    if (first <= 0) {
        return false;
    }
    auto sent = static_cast<std::size_t>(first);
    if (sent == sequence.size()) {
        return true;
    }

    // A blocking descriptor of its own: the kernel wakes the write when the
    // terminal has room and fails it when the terminal hangs up, so waiting
    // costs nothing and ends when the terminal does. Whatever else writes to
    // this terminal waits for it just the same.
    const int blocking = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (blocking < 0) {
        return false;
    }
    while (sent < sequence.size()) {
        const ssize_t more = write(blocking, sequence.data() + sent, sequence.size() - sent);
        if (more > 0) {
            sent += static_cast<std::size_t>(more);
        } else if (more == 0 || errno != EINTR) {
            // A hangup, or a terminal that takes nothing without saying why:
            // trying again would only spin.
            break;
        }
    }
    close(blocking);
    return sent == sequence.size();
}

} // namespace

int SetConsoleTitleA(const char* title)
{
    if (!takes_escape_sequences()) {
        return 0;
    }

    // /dev/tty is the controlling terminal whatever the standard streams are
    // redirected to, so the title never ends up in someone's output file.
    // O_NONBLOCK keeps a terminal that has no room, or whose output is
    // suspended (^S), from holding the program up.
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) {
        return 0;
    }

    bool written = false;
    // A background job leaves the terminal alone; on a terminal with tostop
    // set, its write would stop it.
    if (tcgetpgrp(tty) == getpgrp()) {
        // A job moved to the background once the title has begun (^Z, then
        // bg) must still finish it: with SIGTTOU blocked, the terminal lets
        // its writes through instead of stopping it half-way.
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
