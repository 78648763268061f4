/*
 * Turns operands into paths or descriptors and moves whole buffers over them. The two
 * full-transfer loops absorb short counts and interrupted calls, and the copy to standard output
 * is built on both. Failures travel in errno, so a caller must read it before another call can
 * change it.
 */
#include "streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "kolvane/seal.h"

namespace kolvane::tool {

// The result may point into operand, so it is valid only while that string lives unchanged.
const char *input_path(const std::string &operand) {
    return is_standard(operand) ? "/dev/stdin" : operand.c_str();
}

const char *output_path(const std::string &operand) {
    return is_standard(operand) ? "/dev/stdout" : operand.c_str();
}

int open_input(const std::string &operand) {
    if (is_standard(operand)) return 0;
    int fd;
    if (elgamal_input_open(&fd, operand.c_str()) == 0) return fd;
    // Callers print strerror(errno), so the library's reason is moved there.
    errno = kolvane_error_reason();
    return -1;
}

long read_full(int fd, void *buffer, size_t size) {
    auto *bytes = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, bytes + done, size - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // The count of bytes already read is lost here.
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

bool write_full(int fd, const void *buffer, size_t size) {
    const auto *bytes = static_cast<const char *>(buffer);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int write_to_standard_output(const std::function<int(const char *path)> &write) {
    const int fd = memfd_create("kolvane", MFD_CLOEXEC);
    if (fd < 0) return path_error("standard output", strerror(errno));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string reason;
    if (const int code = write(path.c_str())) {
        reason = library_reason(code);
    } else if (lseek(fd, 0, SEEK_SET) != 0) {
        reason = strerror(errno);
    } else {
        char buffer[65536];
        long n;
        while ((n = read_full(fd, buffer, sizeof buffer)) > 0)
            if (!write_full(1, buffer, static_cast<size_t>(n))) break;
        // A 70000-byte text takes reads of 65536, 4464 and 0, leaving n at 0. A failed write
        // breaks out with n positive and a failed read gives -1, so one test catches both.
        if (n != 0) reason = strerror(errno);
    }
    close(fd);
    return reason.empty() ? status_ok : path_error("standard output", reason);
}

}  // namespace kolvane::tool
