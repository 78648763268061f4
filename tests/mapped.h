// Memory of a test's own, mapped outside the heap for the length of a
// scope, so that a search of the process's memory can leave it out; wiped
// before it goes.
#ifndef KOLVANE_TESTS_MAPPED_H
#define KOLVANE_TESTS_MAPPED_H

#include <sys/mman.h>

#include <cstddef>
#include <cstring>

namespace test {

struct Mapped {
    size_t size;
    unsigned char *bytes;
    explicit Mapped(size_t n)
        : size(n), bytes(static_cast<unsigned char *>(
                       mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ~Mapped() {
        explicit_bzero(bytes, size);
        munmap(bytes, size);
    }
    Mapped(const Mapped &) = delete;
    Mapped &operator=(const Mapped &) = delete;
};

}  // namespace test

#endif
