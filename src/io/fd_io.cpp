// Descriptor reads and writes of the streaming operations.
#include "io/fd_io.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kolvane {

namespace {

sigset_t only_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

ssize_t read_some(int fd, uint8_t *buf, size_t n) {
    for (;;) {
        const ssize_t got = read(fd, buf, n);
        // A short count is returned as it is; only a call interrupted before it transferred any
        // data is repeated.
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool write_all(int fd, const uint8_t *buf, size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, buf, n);
        if (put < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying it could loop forever.
        if (put <= 0) return false;
        buf += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

sigpipe_guard::sigpipe_guard() {
    const sigset_t set = only_sigpipe();
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Standard signals do not queue, so the destructor could not otherwise tell an older SIGPIPE
    // from a new one.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
}

sigpipe_guard::~sigpipe_guard() {
    const sigset_t set = only_sigpipe();
    if (!was_pending_) {
        const timespec no_wait{};
        // The zero timeout only polls. This must precede restoring the mask: unblocking would
        // deliver a pending SIGPIPE, which by default ends the process.
        while (sigtimedwait(&set, nullptr, &no_wait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace kolvane
