#pragma once

// Where there is no Windows console, the caption is the title of the terminal
// the process runs in. Same shape as the Windows call: non-zero on success,
// zero on any failure. It never stops the caller, and waits for a slow
// terminal only briefly, or, when standard output is that terminal, as long
// as the output would wait for it anyway.
int SetConsoleTitleA(const char* title);
