// The benchmark's floor: the ten lines in ten write() calls, and no C++
// run-time. Valid C too, so that the plain floors build from it with gcc.

#include <unistd.h>

static const char lines[] =
    "value of a: 10\nvalue of a: 11\nvalue of a: 12\nvalue of a: 13\nvalue of a: 14\n"
    "value of a: 15\nvalue of a: 16\nvalue of a: 17\nvalue of a: 18\nvalue of a: 19\n";

int main(void)
{
    for (int i = 0; i < 10; i++) {
        if (write(1, lines + 15 * i, 15) != 15) {
            return 1;
        }
    }
    return 0;
}
