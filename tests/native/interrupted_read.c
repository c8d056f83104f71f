/* Preloaded into a child interpreter: every read() of a file whose path contains
 * "interrupted-read" fails with EINTR, as a read blocked on a slow device does while signals
 * arrive, and the first one raises SIGINT, as Ctrl-C does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

ssize_t read(int fd, void* buffer, size_t size) {
    static ssize_t (*real_read)(int, void*, size_t);
    static int raised;
    if (!real_read) real_read = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        if (strstr(target, "interrupted-read")) {
            if (!raised) {
                raised = 1;
                raise(SIGINT);
            }
            errno = EINTR;
            return -1;
        }
    }
    return real_read(fd, buffer, size);
}
