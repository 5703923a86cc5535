// What the installer's command line asks for, read from the whole line as
// the process got it: NSIS keeps only its first characters, reads /S only
// before /D=, and cuts /D= and its folder off the line it gives the script.
// Apart from any system call, so that a test can read any line natively.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct SetupCommand {
    // Whether to run without a window, and so without waiting for a click.
    bool silent = false;
    // Whether /D= names a folder, and that folder as it was given, but for
    // the backslashes it ends in, which the folder page drops.
    bool named = false;
    std::wstring folder;
    // Why the line is refused; empty when it is not.
    std::wstring refusal;
};

// LINE is the command line, the program's own name first; LIMIT the length
// from which NSIS no longer holds it whole, which it refuses. /S counts
// wherever it stands as a word, in capitals: silent is the safe side. /D=
// counts where NSIS takes it, after a space at the start of an unquoted
// argument, and its folder runs to the end of the line; it is refused when
// any /D= comes before it, quoted or in lower case, and when an option
// follows it.
SetupCommand read_setup_command(std::wstring_view line, std::size_t limit);

// The helper's answer for COMMAND, which the installer's script reads: "S"
// for silent or "-", then, when it is refused, why; otherwise "=" and the
// folder where /D= names one. Its exit status: 0, or 3 for a refusal.
std::wstring setup_command_answer(const SetupCommand& command);
int setup_command_status(const SetupCommand& command);
