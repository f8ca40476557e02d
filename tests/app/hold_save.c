// Preloaded into the real program by e2e_display_gone.sh to hold a save
// half-way, for as long as the process lives: the first write into the folder
// ZEMBROT_HOLD_DIR goes through, the second writes the file's name to the file
// ZEMBROT_HOLD_MARK (for the test to wait on) and never returns.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* heldFolder;
static const char* mark;
static ssize_t (*realWrite)(int, const void*, size_t);
static atomic_int writesThere;

// Read once, before the program's threads start: getenv is not safe beside setenv.
__attribute__((constructor)) static void ReadSettings(void)
{
    heldFolder = getenv("ZEMBROT_HOLD_DIR");
    mark = getenv("ZEMBROT_HOLD_MARK");
    realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
}

// Whether fd is a file in the held folder, a named temporary file there or an
// unnamed one (Linux shows it as "FOLDER/#INODE (deleted)"); path gets its name.
static int InHeldFolder(int fd, char* path)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, PATH_MAX - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const size_t folder = strlen(heldFolder);
    return strncmp(path, heldFolder, folder) == 0 && path[folder] == '/';
}

ssize_t write(int fd, const void* bytes, size_t n)
{
    char path[PATH_MAX];
    if (heldFolder && mark && InHeldFolder(fd, path) && atomic_fetch_add(&writesThere, 1) == 1) {
        // Whole when it appears: written beside it, then renamed.
        char part[PATH_MAX];
        snprintf(part, sizeof part, "%s.part", mark);
        const int out = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        realWrite(out, path, strlen(path));
        close(out);
        rename(part, mark);
        for (;;)
            pause();
    }
    return realWrite(fd, bytes, n);
}
