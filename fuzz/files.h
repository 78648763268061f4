// The bytes of a fuzz input as a file that the readers open by path: an
// anonymous memory file, rewritten for every input and named through
// /proc/self/fd, so that no input touches the disk; and a file for the
// writers.
#ifndef KOLVANE_FUZZ_FILES_H
#define KOLVANE_FUZZ_FILES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class memory_file {
  public:
    explicit memory_file(const char *name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) {
            perror("memfd_create");
            abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    memory_file(const memory_file &) = delete;
    memory_file &operator=(const memory_file &) = delete;

    // Replaces the contents with the given bytes; returns the path.
    const char *hold(const uint8_t *data, size_t size) {
        if (ftruncate(fd_, 0) != 0 ||
            (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
            perror("memory file");
            abort();
        }
        return path_.c_str();
    }
  private:
    int fd_;
    std::string path_;
};

// A path for a file that the writers create: a regular file in a directory
// of this process's own under TMPDIR (a writer may replace its file through
// the directory, which a memory file has not), removed at exit.
class written_file {
  public:
    explicit written_file(const char *name) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolvane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("mkdtemp");
            abort();
        }
        dir_ = pattern;
        path_ = dir_ + "/" + name;
    }
    ~written_file() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    written_file(const written_file &) = delete;
    written_file &operator=(const written_file &) = delete;
    const char *path() const { return path_.c_str(); }

  private:
    std::string dir_, path_;
};

// Ends the run as a crash that libFuzzer reports with the input.
[[noreturn]] inline void violated(const char *what) {
    fprintf(stderr, "property violated: %s\n", what);
    abort();
}

inline void require(bool holds, const char *what) {
    if (!holds) violated(what);
}

// The message of a refused member is one of the given letters'.
inline bool is_member_message(const char *message, const char *members) {
    const std::string m = message;
    for (const char *p = members; *p != '\0'; ++p)
        if (m == std::string("Cannot load member ") + *p + "!") return true;
    return false;
}

}  // namespace fuzz

#endif
