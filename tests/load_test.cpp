// Loading the library has no side effects: before main nothing reads the
// kernel's random generator, ends the process or asks GMP for memory; the
// default context is made on first use without a draw, rand_state is
// seeded from the kernel at its first draw (once), and a program that
// seeds rand_state itself first keeps its seed.  The counting memory
// functions and the getrandom below are in place before any constructor
// of the library runs (the library is linked statically into this
// program, whose constructor of priority 101 runs first).
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "contexts.h"
#include "kolvane/elgamal.h"
#include "records.h"

namespace {

void *(*default_allocate)(size_t);
void *(*default_reallocate)(void *, size_t, size_t);
void (*default_free)(void *, size_t);
size_t allocations;

void *counting_allocate(size_t n) {
    ++allocations;
    return default_allocate(n);
}

void *counting_reallocate(void *p, size_t old_size, size_t new_size) {
    ++allocations;
    return default_reallocate(p, old_size, new_size);
}

size_t kernel_reads;

__attribute__((constructor(101))) void count_from_the_start() {
    mp_get_memory_functions(&default_allocate, &default_reallocate, &default_free);
    mp_set_memory_functions(counting_allocate, counting_reallocate, default_free);
}

}  // namespace

// Takes the library's calls of getrandom: counted, then made as the
// system call itself.
extern "C" ssize_t getrandom(void *buffer, size_t length, unsigned int flags) {
    ++kernel_reads;
    return syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

TEST(Load, NothingBeforeFirstUseAndOneSeedAtTheFirstDraw) {
    EXPECT_EQ(allocations, 0u) << "GMP allocations before main";
    EXPECT_EQ(kernel_reads, 0u) << "getrandom before main";
    // The exported integers are ready to read and set.
    EXPECT_EQ(mpz_sgn(current_disc), 0);
    EXPECT_EQ(mpz_sgn(nucomp_bound), 0);
    // First use: the default context, with nothing drawn.  Its working
    // integers take no memory before they are used (the checking build's
    // own integer for the checks excepted).
    EXPECT_STREQ(kolvane_error_message(), "");
    EXPECT_LE(allocations, 1u);
    EXPECT_EQ(kernel_reads, 0u);
    mpz_class D;
    ASSERT_EQ(disc_generate_pq(D.get_mpz_t(), 100), 0);
    EXPECT_EQ(kernel_reads, 1u) << "the first draw seeds rand_state";
    ASSERT_EQ(disc_generate_pq(D.get_mpz_t(), 100), 0);
    EXPECT_EQ(kernel_reads, 1u);
    // No file was read yet: the readers' records have no memory; the first
    // read gives them their full size at once.
    const size_t before = allocations;
    test::Pubk k;
    const char text[] = "Structure elgamal_pubk\nD: -23\nc: (2,1)\na: (3,-1)\n";
    ASSERT_EQ(elgamal_pubk_read_buffer(&k.r, text, sizeof text - 1), 0);
    EXPECT_GE(allocations - before, 8u);
    const size_t after = allocations;
    ASSERT_EQ(elgamal_pubk_read_buffer(&k.r, text, sizeof text - 1), 0);
    EXPECT_EQ(allocations, after);
}

// A program that seeds rand_state before it calls the library keeps its
// stream: no kernel seed replaces it, and the draws are those of a context
// seeded alike.
TEST(Load, AProgramsOwnSeedIsKept) {
    gmp_randseed_ui(rand_state, 5);
    mpz_class D;
    ASSERT_EQ(disc_generate_pq(D.get_mpz_t(), 100), 0);
    EXPECT_EQ(kernel_reads, 0u);
    const test::Context ctx(5);
    mpz_class E;
    ASSERT_EQ(kolvane_disc_generate_pq(ctx, E.get_mpz_t(), 100), 0);
    EXPECT_EQ(D, E);
}

// A copy of rand_state before anything drew from it is a copy of a
// kernel-seeded stream, as the state itself then is.
TEST(Load, ACopyBeforeTheFirstDrawIsSeeded) {
    gmp_randstate_t copy, fixed;
    gmp_randinit_set(copy, rand_state);
    EXPECT_EQ(kernel_reads, 1u);
    gmp_randinit_mt(fixed);
    const unsigned long a = gmp_urandomb_ui(copy, 32), b = gmp_urandomb_ui(rand_state, 32);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, gmp_urandomb_ui(fixed, 32));
    EXPECT_EQ(kernel_reads, 1u);
    gmp_randclear(copy);
    gmp_randclear(fixed);
}

}  // namespace
