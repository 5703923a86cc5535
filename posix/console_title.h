#pragma once

// Where there is no Windows console, the caption is the title of the terminal
// the process runs in. Same shape as the Windows call: non-zero on success,
// zero on any failure.
//
// TERM is the one environment variable read, and only here: unset, empty,
// "dumb", or one of Emacs's ("emacs", "eterm", "eterm-" and anything), the
// terminal is one that would show the sequence as text, so it is left alone,
// as a process without a console has no caption to set.
//
// A terminal with no room for the title is left alone at once; one that has
// taken part of it gets the rest before the call returns, however long that
// terminal takes, because until then it would take anything else it receives
// as title text.
int SetConsoleTitleA(const char* title);
