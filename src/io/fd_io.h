// Reading and writing file descriptors for the streaming operations:
// interrupted calls retried, short writes completed, and no SIGPIPE for a
// pipe whose reader has gone.  Internal to the library.
#ifndef KOLVANE_IO_FD_IO_H
#define KOLVANE_IO_FD_IO_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kolvane {

// Reads up to n bytes into buf; returns their count, 0 at the end of the
// input, or -1 when the descriptor cannot be read.
ssize_t read_some(int fd, uint8_t *buf, size_t n);

// Writes buf[0 .. n) whole; false when the descriptor cannot be written.
bool write_all(int fd, const uint8_t *buf, size_t n);

// Blocks SIGPIPE in the calling thread for its lifetime, so that a write to
// a pipe without a reader fails with EPIPE instead of ending the process;
// a SIGPIPE raised meanwhile is discarded (one that was pending before is
// left pending), and the thread's mask is then restored.
class sigpipe_guard {
public:
    sigpipe_guard();
    ~sigpipe_guard();
    sigpipe_guard(const sigpipe_guard &) = delete;
    sigpipe_guard &operator=(const sigpipe_guard &) = delete;

private:
    sigset_t old_mask_;
    bool was_pending_;
};

}  // namespace kolvane

#endif
