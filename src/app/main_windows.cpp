#include "app/app_shell.h"

#include "windows/running_mark.h"

int main(int argc, char** argv)
{
    // While it lives, the installer waits for the program to be closed.
    const RunningMark running;
    return ProgramMain(argc, argv);
}
