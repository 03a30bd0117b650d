// foliocli: the console program; all of its work is in the runner.
#include "console/runner.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    // Stopped with Ctrl-C or kill, the program removes the output it was
    // writing and ends the open log record before it dies.
    plat_install_cleanup_handlers();
    // A merge opens its inputs one after another: their buffers reuse the
    // memory the previous input freed.
    plat_keep_freed_memory();
    return foliocli_main(argc, argv);
}
