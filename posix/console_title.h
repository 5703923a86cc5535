#pragma once

// Where there is no Windows console, the caption is the title of the terminal
// the process runs in. Same shape as the Windows call: non-zero on success,
// zero on any failure, and never blocks or stops the caller.
int SetConsoleTitleA(const char* title);
