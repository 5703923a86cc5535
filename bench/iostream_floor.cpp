// The floor that <iostream> alone sets: an empty main that includes it, as
// countloop must, so that its static objects, the standard streams, are
// built at start as they are for the program.

#include <iostream>

int main()
{
    return 0;
}
