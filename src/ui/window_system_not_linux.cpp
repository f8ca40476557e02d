#include "ui/window_system.h"

// On a POSIX system other than Linux a nice value is the whole process's:
// the thread runs as the window's does.
void PutThisThreadBehindTheWindow() {}
