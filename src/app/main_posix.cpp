/*
 * Hands the command line to ProgramMain, which keeps only the program's name.
 */
#include "app/app_shell.h"

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv);
}
