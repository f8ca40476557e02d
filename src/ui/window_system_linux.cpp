#include "ui/window_system.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

// What Linux alone has of window_system.h: a nice value per thread.

void PutThisThreadBehindTheWindow()
{
    constexpr int kNice = 10;
    pthread_setname_np(pthread_self(), "zembrot-work");
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice); // this thread alone
}
