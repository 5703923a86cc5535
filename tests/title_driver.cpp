// Test-only: hands its one argument to the terminal-title layer, so that the
// tests can give the layer texts the program itself never would. Exits 0 when
// the layer reports the title set.

#include "posix/console_title.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    return SetConsoleTitleA(argv[1]) != 0 ? 0 : 1;
}
