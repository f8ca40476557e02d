/*
 * Runs ProgramMain; on Windows, a RunningMark lives for the whole run.
 */
#include "app/app_shell.h"

#ifdef _WIN32
#include "windows/running_mark.h"
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    const RunningMark running;
#endif
    return ProgramMain(argc, argv);
}
