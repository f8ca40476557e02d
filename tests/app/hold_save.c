// Preloaded into the real program by e2e_display_gone.sh to hold a save
// half-way, for as long as the process lives: the first write into the folder
// ZEMBROT_HOLD_DIR goes through, the second writes the file's name to the file
// ZEMBROT_HOLD_MARK (for the test to wait on) and never returns. A write is
// the program's own or the system's copy into the folder (copy_file_range),
// which a save of a cut uses on Linux.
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
static ssize_t (*realCopy)(int, off64_t*, int, off64_t*, size_t, unsigned int);
static atomic_int writesThere;

// Read once, before the program's threads start: getenv is not safe beside setenv.
__attribute__((constructor)) static void ReadSettings(void)
{
    heldFolder = getenv("ZEMBROT_HOLD_DIR");
    mark = getenv("ZEMBROT_HOLD_MARK");
    realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    realCopy = (ssize_t(*)(int, off64_t*, int, off64_t*, size_t, unsigned int))dlsym(RTLD_NEXT, "copy_file_range");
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

// Whether a write into fd is the one to hold: the second into the held folder.
static int HoldsHere(int fd, char* path)
{
    return heldFolder && mark && InHeldFolder(fd, path) && atomic_fetch_add(&writesThere, 1) == 1;
}

static void Hold(const char* path)
{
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

ssize_t write(int fd, const void* bytes, size_t n)
{
    char path[PATH_MAX];
    if (HoldsHere(fd, path))
        Hold(path);
    return realWrite(fd, bytes, n);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t n, unsigned int flags)
{
    char path[PATH_MAX];
    if (HoldsHere(out, path))
        Hold(path);
    return realCopy(in, inOffset, out, outOffset, n, flags);
}
