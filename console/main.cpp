// foliocli: the console program; all of its work is in the runner.
#include "console/runner.h"

int main(int argc, char** argv)
{
    return foliocli_main(argc, argv);
}
